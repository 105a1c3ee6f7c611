#pragma once
// The files the program reads before its window opens (the per-user registry
// of configurations and the program folder's trovix.conf), checked so that a
// damaged one is told to the operator in the window instead of ending the
// process. A registry file that cannot be read is put out of use for the
// rest of the process: the program starts without stored configurations and
// nothing it does can write over that file.
//
// Thread rules: call once on the UI thread, before the data module is made.

#include <QStringList>

namespace trovix::app {

// One message per damaged file, in the operator's words: the file, the
// line, what to do. Empty when every file is sound.
QStringList CheckFilesAtStart();

}  // namespace trovix::app
