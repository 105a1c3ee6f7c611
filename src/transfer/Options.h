#pragma once
// Everything a transfer run reads from the main window, taken as one plain
// value when the run starts (the window is locked for the whole run, so
// this is the same as reading the controls): the table list with its check
// marks and the options page. The command line fills the same struct from
// its flags.

#include <cstddef>
#include <string>
#include <vector>

#include "common/DbKind.h"

namespace trovix {

class TTblList;
namespace db {
class Connection;
}

// One entry of the table list: a source table name and its check mark.
struct TTableEntry {
    std::string Name;
    bool Checked = false;
};

struct TTransferOptions {
    // The table list in list order (sorted as the list shows it).
    std::vector<TTableEntry> Tables;

    bool ThreadCBox = true;   // "Переносить данные в отдельном потоке"
    bool ClearCBox = false;   // "Запрос на очистку таблицы-приемника"
    // "Параметры транзакции": 0 "На каждую запись в отдельности" (a
    // transaction per block), 1 "На таблицу" (one per table). Any other value
    // keeps the per-block scheme.
    int TransParams = 1;
    bool SaveCBox = false;    // "Сохранять изображения в файл"
    int SaveParams = 0;       // 0 "В формате JPEG", 1 "В формате BMP"
    bool ScriptCBox = false;  // "Выгружать данные в виде скрипта"
    bool CB2 = false;         // "Триггеры"
    bool CB3 = false;         // "Индексы"
    bool CB4 = false;         // "Генераторы/Сиквенсы"
    bool CB5 = false;         // "Данные"
    bool RB1 = true;          // "Отдельный файл для каждой таблицы"; false: RB2 "В один файл"
    std::string ScrName;      // name of the one script file

    // Folders, each ending with "/": the start folder (scripts go to its
    // "Scripts/") and the picture folder.
    std::string StartDir;
    std::string ImageDir;

    // Rows read and inserted as one block (transaction, stop check, progress
    // step); 0: 100000, or 50000 for an Oracle target.
    std::size_t BlockRows = 0;
    // Rows the reader fetches at a time ahead of the inserts; a block is
    // inserted as it arrives in pieces of this size. 0: the default.
    std::size_t ReadAheadRows = 0;
    // Blobs up to this many bytes are read with the rows (no round trips per
    // blob); 0 lets the driver choose.
    std::size_t InlineBlobLimit = 0;
    // After a table's commit, compare a checksum of every column of source
    // and target (reads both tables once more).
    bool Verify = false;
};

// The two open databases of the run and what was read from them.
struct TTransferContext {
    db::Connection* DBSource = nullptr;
    db::Connection* DBTarget = nullptr;
    TTblList* SourceTables = nullptr;
    TTblList* TargetTables = nullptr;
    DbKind SourceDbKind = kDbKindUnknown;
    DbKind TargetDbKind = kDbKindUnknown;
};

}  // namespace trovix
