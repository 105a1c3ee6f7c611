#include "app/OptionsStore.h"

#include <algorithm>

#include <QFile>
#include <QSettings>
#include <QStringDecoder>

#include "transfer/Options.h"

namespace trovix::app {

namespace {

// An integer value of the section, or `absent` when the key is missing or
// its text is not a decimal integer.
int ReadInt(const QSettings& ini, const char* key, int absent) {
    const QVariant v = ini.value(key);
    if (!v.isValid()) return absent;
    bool ok = false;
    const int value = v.toString().trimmed().toInt(&ok, 10);
    return ok ? value : absent;
}

bool ReadBool(const QSettings& ini, const char* key, bool absent) {
    return ReadInt(ini, key, absent ? 1 : 0) != 0;
}

}  // namespace

QString SettingsFilePath(const QString& folder) {
    QString dir = folder;
    if (!dir.endsWith('/')) dir += '/';
    return dir + kSettingsFileName;
}

TOptionValues ReadOptions(const QString& folder) {
    QSettings ini(SettingsFilePath(folder), QSettings::IniFormat);
    ini.beginGroup(kSettingsSection);
    TOptionValues v;
    const TOptionValues absent;
    v.ClearCBox = ReadBool(ini, "CCB", absent.ClearCBox);
    v.LogCBox = ReadBool(ini, "LCB", absent.LogCBox);
    v.SaveCBox = ReadBool(ini, "SCB", absent.SaveCBox);
    v.ThreadCBox = ReadBool(ini, "TCB", absent.ThreadCBox);
    v.ScriptCBox = ReadBool(ini, "ScCB", absent.ScriptCBox);
    v.TransParams = ReadInt(ini, "TP", absent.TransParams);
    v.SaveParams = ReadInt(ini, "SP", absent.SaveParams);
    v.LogName = ini.value("LN", absent.LogName).toString();
    v.RB1 = ReadBool(ini, "RB1", absent.RB1);
    v.RB3 = ReadBool(ini, "RB3", absent.RB3);
    v.CB2 = ReadBool(ini, "CB2", absent.CB2);
    v.CB3 = ReadBool(ini, "CB3", absent.CB3);
    v.CB4 = ReadBool(ini, "CB4", absent.CB4);
    v.CB5 = ReadBool(ini, "CB5", absent.CB5);
    v.ScrName = ini.value("SN", absent.ScrName).toString();
    v.FastLoadCBox = ReadBool(ini, "FLCB", absent.FastLoadCBox);
    v.RoundCBox = ReadBool(ini, "RCB", absent.RoundCBox);
    // A number out of range (edited by hand) is brought into it.
    v.ParallelSpin = std::clamp(ReadInt(ini, "PT", absent.ParallelSpin), 1, kMaxParallelTables);
    return v;
}

namespace {

// True for a line Qt's ini reader takes as it stands: blank, a ";"
// comment, a "[section]" line, or a key line (one with "=" before any ";",
// which starts a comment there too). Any other line it drops with a format
// error, and the next write of the file loses it.
bool IniLineTaken(const QByteArray& line) {
    const QByteArray whole = line.trimmed();
    if (whole.startsWith('[') && whole.indexOf(']') > 0) return true;
    const qsizetype comment = whole.indexOf(';');
    const QByteArray t = comment < 0 ? whole : whole.first(comment).trimmed();
    return t.isEmpty() || t.contains('=');
}

}  // namespace

int SettingsFileDamage(const QString& folder) {
    QFile file(SettingsFilePath(folder));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> lines = file.readAll().split('\n');
    bool continued = false;  // the line before ended in "\": this one belongs to its value
    for (int i = 0; i < lines.size(); ++i) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(lines[i]);
        (void)text;
        if (utf8.hasError()) return i + 1;
        if (!continued && !IniLineTaken(lines[i])) return i + 1;
        const QByteArray t = lines[i].trimmed();
        continued = t.endsWith('\\') && (continued || !t.startsWith(';'));
    }
    // What the lines above do not catch, Qt's reader still may: the first
    // line is named then, so that the file is left alone all the same.
    // (Qt reads the file at the first question about its keys, and only
    // then knows its status.)
    const QSettings ini(SettingsFilePath(folder), QSettings::IniFormat);
    (void)ini.allKeys();
    return ini.status() == QSettings::FormatError ? 1 : 0;
}

bool WriteOptions(const QString& folder, const TOptionValues& v) {
    QSettings ini(SettingsFilePath(folder), QSettings::IniFormat);
    ini.beginGroup(kSettingsSection);
    const auto flag = [](bool b) { return b ? 1 : 0; };
    ini.setValue("CCB", flag(v.ClearCBox));
    ini.setValue("LCB", flag(v.LogCBox));
    ini.setValue("SCB", flag(v.SaveCBox));
    ini.setValue("TCB", flag(v.ThreadCBox));
    ini.setValue("ScCB", flag(v.ScriptCBox));
    ini.setValue("RB1", flag(v.RB1));
    ini.setValue("RB3", flag(v.RB3));
    ini.setValue("TP", v.TransParams);
    ini.setValue("SP", v.SaveParams);
    ini.setValue("LN", v.LogName);
    ini.setValue("SN", v.ScrName);
    ini.setValue("CB2", flag(v.CB2));
    ini.setValue("CB3", flag(v.CB3));
    ini.setValue("CB4", flag(v.CB4));
    ini.setValue("CB5", flag(v.CB5));
    ini.setValue("FLCB", flag(v.FastLoadCBox));
    ini.setValue("RCB", flag(v.RoundCBox));
    ini.setValue("PT", v.ParallelSpin);
    ini.endGroup();
    ini.sync();
    return ini.status() == QSettings::NoError;
}

}  // namespace trovix::app
