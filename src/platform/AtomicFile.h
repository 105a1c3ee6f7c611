#pragma once
// Files that must survive a crash in one piece: the new contents are written
// to a temporary file beside the old one, flushed to disk, renamed over it,
// and the folder is flushed too, so that after a kill or a power loss the
// file holds either the old or the new contents, never a mixture.

#include <string>
#include <string_view>

namespace trovix {

// Replaces `file` with `text` as described above; the file gets `mode`. The
// temporary file is created exclusively under a fresh name (mode 0600 while
// it is written), so nothing planted beside `file` is ever followed or
// overwritten.
// Throws std::runtime_error with the system's reason (the old file stays).
void WriteFileAtomically(const std::string& file, std::string_view text, unsigned mode);

// Removes the temporary files that writers of `file` killed in the middle of
// WriteFileAtomically left beside it. Only for a caller that holds the lock
// every writer of `file` takes while it writes: none of them can then be a
// live writer's. Failures are ignored (a leftover stays until the next time).
void RemoveLeftoverTemporaries(const std::string& file);

// Removes `file` (no error when it is already gone) and flushes its folder.
// Throws std::runtime_error with the system's reason.
void RemoveFileDurably(const std::string& file);

}  // namespace trovix
