// SQL script files of the target's schema objects (indexes, generators or
// sequences or counters, triggers) and, on request, of the copied rows, in
// the folder "Scripts" under the start folder: one file per table or one
// file for the run. Files are written in the ANSI code page with CR LF.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/CodePage.h"
#include "platform/PrivateFile.h"
#include "platform/Text.h"
#include "transfer/FileNames.h"
#include "transfer/Messages.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"

namespace trovix {

namespace {

void AddLines(std::vector<std::string>& out, std::string_view text) {
    // A stored definition may carry its own line breaks: each becomes a line.
    std::vector<std::string> lines = SplitLines(text);
    if (lines.empty()) lines.emplace_back();
    for (std::string& l : lines) out.push_back(std::move(l));
}

}  // namespace

std::string TQueryThread::ScriptPath(const std::string& table) const {
    // A typed name keeps only its last part and a table name loses its
    // folder characters: the file stays in the script folder.
    const std::string name = opt_.ScriptFilePerTable ? SafeNamePart(table) + ".sql"
                                      : WithDefaultExtension(BaseFileName(Trim(opt_.ScriptFileName)), "Script.sql", ".sql");
    return opt_.StartDir + "Scripts/" + name;
}

bool TQueryThread::PrepareScriptFile(const std::string& table) {
    namespace fs = std::filesystem;
    const std::string dir = opt_.StartDir + "Scripts/";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        if (scriptDirAsked_) return false;
        scriptDirAsked_ = true;
        if (host_.AskYesNo(FormatText(strings::kFolderMissingCreate, {dir})) != kIdYes) {
            AddInfoLine(FormatText(strings::kFolderMissing, {dir}) + " " + strings::kCannotSaveFile);
            return false;
        }
        fs::create_directories(dir, ec);
        AddInfoLine(FormatText(ec ? strings::kFolderNotCreated : strings::kFolderCreated, {dir}));
    }
    scriptDirAsked_ = true;
    // Opened for appending: proves the file can be written without
    // changing what it holds (the schema part decides whether it is
    // rewritten).
    const std::string path = ScriptPath(table);
    CreatePrivateFile(path);
    std::ofstream f(path, std::ios::binary | std::ios::app);
    if (!f) throw std::runtime_error("cannot open the script file " + path + ": " + std::strerror(errno));
    dataScriptPath_ = path;
    pendingScriptPath_ = path + ".pending";
    std::filesystem::remove(pendingScriptPath_, ec);
    return true;
}

void TQueryThread::WriteDataScript(const std::string& head, const db::ParamList& params, std::size_t offset,
                                   std::size_t rows, const std::string& table) {
    if (!opt_.WriteScripts || !opt_.ScriptData || dataScriptBroken_) return;
    // The script is a by-product: when it cannot be written it is given up
    // for this table, and the rows are copied all the same.
    try {
        WriteScript(head, &params, offset, rows, table);
    } catch (const std::exception& e) {
        GiveUpDataScript(strings::kLabelDataScript + table, e);
    }
}

void TQueryThread::GiveUpDataScript(const std::string& label, const std::exception& error) {
    tableHadErrors_ = true;
    dataScriptBroken_ = true;
    ReportError(label, &error);
    DiscardDataScript();
}

void TQueryThread::CommitDataScript() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (pendingScriptPath_.empty() || !fs::exists(pendingScriptPath_, ec)) return;
    try {
        std::ifstream in(pendingScriptPath_, std::ios::binary);
        CreatePrivateFile(dataScriptPath_);
        std::ofstream out(dataScriptPath_, std::ios::binary | std::ios::app);
        if (!in || !out) throw std::runtime_error("cannot open the script file " + dataScriptPath_);
        out << in.rdbuf();
        out.close();
        if (!out) throw std::runtime_error("cannot write the script file " + dataScriptPath_);
        in.close();
        fs::remove(pendingScriptPath_, ec);
    } catch (const std::exception& e) {
        GiveUpDataScript(strings::kLabelDataScript + dataScriptPath_, e);
    }
}

void TQueryThread::DiscardDataScript() {
    if (pendingScriptPath_.empty()) return;
    std::error_code ec;
    std::filesystem::remove(pendingScriptPath_, ec);
}

void TQueryThread::WriteScript(const std::string& statement, const db::ParamList* params, std::size_t offset,
                               std::size_t rows, const std::string& table) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(opt_.StartDir + "Scripts/", ec)) {
        // Asked before the target was touched (PrepareScriptFile); a folder
        // the operator declined gets no script.
        if (scriptDirAsked_ || !PrepareScriptFile(table)) return;
    }
    scriptDirAsked_ = true;
    const std::string path = ScriptPath(table);

    std::vector<std::string> lines;
    const TSqlDialect& target = *targetSql_;
    bool rewrite = false;
    bool pending = false;
    if (statement.empty()) {
        rewrite = !fs::exists(path, ec) || scriptFileRewrite_;
        scriptFileRewrite_ = false;
        // The table's own objects only: a run's script then creates each
        // object once, whether the tables share one file or not, with the
        // generator values just read for this table.
        const TTbl* own = TargetTables().Find(table);
        // Where the script tools run batches, every group of statements
        // ends its batch, and a part appended after earlier rows begins a
        // new one.
        const std::string batchEnd = target.ScriptBatchEnd();
        auto endBatch = [&] {
            if (!batchEnd.empty()) lines.push_back(batchEnd);
        };
        if (rewrite)
            lines = target.ScriptStartLines();
        else if (fs::file_size(path, ec) > 0 && !ec)
            endBatch();
        if (opt_.ScriptIndexes && own) {
            for (const TIndex& i : own->Indexes) {
                // Made again by the table's constraint, it is kept as a note.
                const bool withTable = target.IndexComesWithTable(i);
                std::vector<std::string> text;
                AddLines(text, i.Source + ";");
                for (std::string& l : text) lines.push_back(withTable ? "-- " + l : std::move(l));
            }
            endBatch();
            lines.emplace_back();
        }
        if (opt_.ScriptGenerators && own) {
            for (const TTrigger& tr : own->Triggers) {
                // A generator whose name the target cannot hold has no
                // statement to write (its table is refused as well).
                if (!tr.Generator || !target.CanExpress(tr.Generator->Name)) continue;
                if (!scriptedGenerators_.insert(tr.Generator->Name).second) continue;
                for (std::string& l : target.GeneratorScriptLines(tr.Generator->Name, tr.Generator->Value))
                    lines.push_back(std::move(l));
                endBatch();
                lines.emplace_back();
            }
        }
        if (opt_.ScriptTriggers && own) {
            for (const TTrigger& tr : own->Triggers) {
                for (std::string& l : target.TriggerScriptLines(tr.Source)) lines.push_back(std::move(l));
                endBatch();
                lines.emplace_back();
            }
        }
    } else if (params) {
        // Rows wait in the pending file until their transaction commits.
        pending = true;
        for (std::size_t r = offset; r < offset + rows; ++r) {
            std::string line = statement;
            for (std::size_t i = 0; i < params->Count(); ++i) {
                if (i > 0) line += ',';
                line += target.ValueLiteral(params->At(i), r);
            }
            line += ");";
            lines.push_back(std::move(line));
        }
    }

    std::string bytes;
    for (const std::string& l : lines) {
        bytes += ToAnsi(l);
        bytes += "\r\n";
    }
    if (pending) {
        if (pendingScriptPath_.empty() || dataScriptPath_ != path) {
            dataScriptPath_ = path;
            pendingScriptPath_ = path + ".pending";
        }
    }
    const std::string& file = pending ? pendingScriptPath_ : path;
    CreatePrivateFile(file);
    std::ofstream f(file, std::ios::binary | (rewrite ? std::ios::trunc : std::ios::app));
    if (!f) throw std::runtime_error("cannot open the script file " + file + ": " + std::strerror(errno));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) throw std::runtime_error("cannot write the script file " + file);
}

}  // namespace trovix
