#pragma once
// The log file of the process information pane: every line the pane shows
// is also written to a text file in the program folder when the option
// "Вести LOG-файл" is on. The file name is the option's text (blanks
// trimmed; "Log.txt" when empty; ".txt" appended unless it has a
// three-letter extension). "Перезаписывать" empties the file once per
// program start, at the first line written; "Добавлять в файл" always
// appends. Lines are written in the ANSI code page with CR LF.
//
// A typed name that carries folders ("../x", "a/b.txt") is cut to its last
// part: the file always lands in the program folder.
//
// Thread rules: WriteToLog may be called from any thread; calls are
// serialised so that lines never interleave.

#include <mutex>
#include <string>
#include <string_view>

namespace trovix {

// The file name (without folder) a LogName text stands for.
std::string LogFileNameFor(std::string_view logName);

class TLogFile {
public:
    // folder: where the file is written; empty means the program folder.
    explicit TLogFile(std::string folder = {});

    // Writes one line (an empty text gives an empty line). logName is the
    // text of the option "Имя файла", append the choice "Добавлять в файл".
    // False when the file could not be created, opened or written: the
    // line is then lost, silently for the pane.
    bool WriteToLog(std::string_view line, std::string_view logName, bool append);

    // The name last used (LogFileName) and whether no line was written yet
    // in this program run (LogFirstWrite).
    std::string LogFileName() const;
    bool LogFirstWrite() const;
    std::string Folder() const;

private:
    mutable std::mutex mutex_;
    std::string folder_;
    std::string logFileName_;
    bool firstWrite_ = true;
};

}  // namespace trovix
