#pragma once
// The options of the page "Параметры" as plain values, and their settings
// file "trovix.ini" (section "Config") in the start folder. Booleans are
// written as 1 or 0 and read as integers (any value other than 0 is true);
// a value that is not an integer, like a missing key, gives the start-up
// value below. "Отображать данные о процессе переноса" is not stored.
//
// A file that cannot be read or written is not reported: reading then gives
// the start-up values, writing loses the values. A damaged file (a line that
// is not UTF-8 text, or not an ini line) is different: Qt's reader drops
// such lines and its next write would lose them for good, so the window
// reports it and leaves the file alone (SettingsFileDamage).
//
// Thread rules: plain values and two functions for the UI thread.

#include <QString>

namespace trovix::app {

inline constexpr const char* kSettingsFileName = "trovix.ini";
inline constexpr const char* kSettingsSection = "Config";

struct TOptionValues {
    bool ClearCBox = false;   // "CCB"
    bool LogCBox = false;     // "LCB"
    bool SaveCBox = false;    // "SCB"
    bool ThreadCBox = true;   // "TCB"
    bool ScriptCBox = false;  // "ScCB"
    bool RB1 = true;          // "RB1"; RB2 is the opposite
    bool RB3 = true;          // "RB3"; RB4 is the opposite
    int TransParams = 1;      // "TP"
    int SaveParams = 0;       // "SP"
    QString LogName;          // "LN"
    QString ScrName;          // "SN"
    bool CB2 = false;         // "CB2"
    bool CB3 = false;         // "CB3"
    bool CB4 = false;         // "CB4"
    bool CB5 = false;         // "CB5"
    bool FastLoadCBox = false;  // "FLCB": fast load (risky, never on by itself)
    int ParallelSpin = 1;       // "PT": tables copied at once (1..kMaxParallelTables)
    bool RoundCBox = false;     // "RCB": tables whose target rounds a column's values are copied

    bool operator==(const TOptionValues&) const = default;
};

// The settings file's path in a folder (a "/" is put between when missing).
QString SettingsFilePath(const QString& folder);

// Reads the file of the folder; absent keys and unreadable values give the
// start-up values.
TOptionValues ReadOptions(const QString& folder);
// The first line of the folder's settings file that Qt's reader cannot take
// (counted from 1): one that is not UTF-8 text, or neither blank, a comment,
// a "[section]" nor a "key=value" line; 0 when the file is absent or sound.
int SettingsFileDamage(const QString& folder);
// Writes every key, whatever its value; false when the file could not be
// written.
bool WriteOptions(const QString& folder, const TOptionValues& values);

}  // namespace trovix::app
