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

    // The window's control of each option is named in its comment; the
    // settings file keeps those names.
    bool RunOnWorkerThread = true;   // ThreadCBox "Переносить данные в отдельном потоке"
    bool AskBeforeClear = false;     // ClearCBox "Запрос на очистку таблицы-приемника"
    // TransParams "Параметры транзакции": a transaction per block (item 0
    // "На каждую запись в отдельности") instead of one per table (item 1
    // "На таблицу").
    bool PerBlockTransaction = false;
    bool SavePictures = false;       // SaveCBox "Сохранять изображения в файл"
    bool PicturesAsBmp = false;      // SaveParams: item 1 "В формате BMP", else item 0 "В формате JPEG"
    bool WriteScripts = false;       // ScriptCBox "Выгружать данные в виде скрипта"
    bool ScriptTriggers = false;     // CB2 "Триггеры"
    bool ScriptIndexes = false;      // CB3 "Индексы"
    bool ScriptGenerators = false;   // CB4 "Генераторы/Сиквенсы"
    bool ScriptData = false;         // CB5 "Данные"
    bool ScriptFilePerTable = true;  // RB1 "Отдельный файл для каждой таблицы"; false: RB2 "В один файл"
    std::string ScriptFileName;      // ScrName: the name of the one script file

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
    // Bytes of row values the read-ahead holds at most, all its pieces
    // together (a piece ends at ReadAheadRows rows or at its share of these
    // bytes, whichever comes first); 0: the default, 64 MB.
    std::size_t ReadAheadBytes = 0;
    // Blobs up to this many bytes are read with the rows (no round trips per
    // blob); 0 lets the driver choose.
    std::size_t InlineBlobLimit = 0;
    // After a table's commit, compare a checksum of every column of source
    // and target (reads both tables once more).
    bool Verify = false;
    // Orders the ticked tables by the target's foreign keys (parents copied
    // first, children emptied first, tables tied by keys committed as one
    // group; see TableOrder.h) and refuses what they forbid (a table that an
    // unticked table refers to is not emptied, see KeyChecks.h), reading the
    // keys from the target's catalogue when the run starts. The window and
    // the command line always set it. Off: the list order, and no catalogue
    // query beyond those of a plain run.
    bool OrderByForeignKeys = false;
    // Fast load: a Firebird target's forced writes are switched off for the
    // run and on again after it (the journal brings them back on after a
    // killed run). A crash of the machine during the run can damage the
    // target's database, hence off unless the operator asks for it. No
    // effect on other systems.
    bool FastLoad = false;
    // ParallelSpin "Таблиц одновременно": up to this many tables (or groups
    // of tables tied by foreign keys) are copied at once, each over a source
    // and a target connection of its own, opened like the run's two. 1: one
    // table after another, on the run's own connections.
    int ParallelTables = 1;
    // RoundCBox "Разрешить округление": a column whose values the target
    // would round (a smaller decimal scale, a double into a single float,
    // fractions into an integer column) no longer makes its table
    // incompatible; a line says what is rounded. Off: such tables are not
    // copied.
    bool AllowRounding = false;
};

// The most tables a run copies at once: each takes two connections, and
// servers limit them.
inline constexpr int kMaxParallelTables = 16;

// The two open databases of the run and what was read from them.
struct TTransferContext {
    db::Connection* DBSource = nullptr;
    db::Connection* DBTarget = nullptr;
    TTblList* SourceTables = nullptr;
    TTblList* TargetTables = nullptr;
    DbKind SourceDbKind = kDbKindUnknown;
    DbKind TargetDbKind = kDbKindUnknown;
    // The target's configuration name: the key of its journal of switched
    // objects (SwitchJournal.h). Without it nothing is switched off.
    std::string TargetConfigName;
};

}  // namespace trovix
