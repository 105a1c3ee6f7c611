// The trovix.ini reader on any file. Each input is written as the settings
// file of a fresh folder (Qt's reader keeps files by name, so a reused name
// could hand back an earlier input). A file it calls sound must keep the
// values read from it through a write and a read: the window writes the
// file back from what it read whenever the options change.

#include <cstdint>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FuzzCheck.h"
#include "app/OptionsStore.h"

using namespace trovix::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir base;
    static unsigned long long counter = 0;
    FUZZ_CHECK(base.isValid());
    const QString folder = base.path() + "/" + QString::number(++counter);
    FUZZ_CHECK(QDir().mkpath(folder));
    {
        QFile file(SettingsFilePath(folder));
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
                   static_cast<qint64>(size));
    }
    const int damaged = SettingsFileDamage(folder);
    FUZZ_CHECK(damaged >= 0);
    const TOptionValues read = ReadOptions(folder);
    if (damaged == 0) {
        FUZZ_CHECK(WriteOptions(folder, read));
        FUZZ_CHECK(ReadOptions(folder) == read);
    }
    QDir(folder).removeRecursively();
    return 0;
}
