#pragma once
// Files of the drive table as the history knows them.

#include <string>

#include "dos/drives.h"
#include "history/history_store.h"

namespace history {

// Where a DOS name leads, for the history: false when it names no file that can be kept (no
// drive, a device, a folder, a folder on its way that is missing, a drive the host does not
// keep). `file` gets all but its digest.
bool Locate(const std::string& dosName, FileState& file, dos::ResolvedName& resolved);
// Keeps the file's present content and sets its digest (empty for a missing file); false
// with `problem`, and `unreadable` when the drive could not read the file (rather than the
// history not keeping it).
bool KeepPresent(const Store& store, const dos::ResolvedName& resolved, FileState& file,
                 std::string& problem, bool& unreadable);
// The same, but only the digest of the present content is taken: nothing is kept.
bool DigestPresent(const dos::ResolvedName& resolved, FileState& file, std::string& problem,
                   bool& unreadable);
// The DOS name under which the drive table reaches a recorded file now; empty when none of its
// drives is the file's.
std::string DosNameNow(const FileState& file);
// The command line of this run as a shell would take it back: "vorlset 'c:\windows' 003".
std::string CommandLineOf(int argc, char** argv);

}  // namespace history
