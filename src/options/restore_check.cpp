#include "options/restore_check.h"

#include "drivefiles/drive_file.h"
#include "drivefiles/live_files.h"
#include "drivefiles/text_facts.h"
#include "history/sha256.h"
#include "options/drive_files.h"
#include "options/plain_output.h"
#include "options/run_history.h"

namespace options {

namespace {

using history::FileState;

const FileState* Find(RunContext& context, const std::vector<FileState>& files,
                      const std::string& dosName) {
  drivefiles::LiveFile named = drivefiles::Locate(DriveTableOf(context), dosName);
  if (!named.done) return nullptr;
  for (const FileState& file : files)
    if (file.drive == named.drive && file.path == named.path) return &file;
  return nullptr;
}

// The newest run in effect that backed up one of the pairs; null when none did.
const RunView* LastSwitch(RunContext& context, const DriveHistory& drives,
                          const std::vector<switching::PlannedCopy>& pairs) {
  for (auto number = drives.done.rbegin(); number != drives.done.rend(); ++number) {
    const RunView* run = drives.run(*number);
    for (const switching::PlannedCopy& pair : pairs)
      if (run && Find(context, run->record.before, pair.source) &&
          Find(context, run->record.before, pair.destination))
        return run;
  }
  return nullptr;
}

// Digests a text up to its first Ctrl-Z, as DOS reads it: a switch's copy adds one at the end.
class TextDigest {
 public:
  // False once the Ctrl-Z is reached.
  bool add(std::string_view block) {
    std::string_view text = drivefiles::UpToCtrlZ(block);
    digest_.add(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return text.size() == block.size();
  }
  std::string hex() { return digest_.hex(); }

 private:
  history::Sha256 digest_;
};

// The text of a file now up to its first Ctrl-Z; "-" when missing, nothing when unreadable.
std::optional<std::string> PresentText(RunContext& context, const FileState& file) {
  std::string name = DosNameNow(context, file);
  if (name.empty()) return std::nullopt;
  TextDigest text;
  FileLook now =
      ReadInBlocks(context, name, [&](std::string_view block) { return text.add(block); });
  if (now.missing) return "-";
  if (!now.found()) return std::nullopt;
  return text.hex();
}

// The same for a kept content ("" a missing file); nothing when the history lacks it.
std::optional<std::string> KeptText(const history::Store& store, const std::string& digest) {
  if (digest.empty()) return "-";
  std::unique_ptr<dos::ByteSource> source = store.open(digest);
  if (!source) return std::nullopt;
  TextDigest text;
  drivefiles::SourceBlocks blocks(source.get());
  for (std::string_view block = blocks.next(); !block.empty() && text.add(block);)
    block = blocks.next();
  return text.hex();
}

}  // namespace

std::string BackupNotFromLastSwitch(RunContext& context, const std::vector<std::string>& operands,
                                    const std::vector<switching::PlannedCopy>& pairs) {
  history::Location where = history::HistoryLocation();
  if (where.off || where.folder.empty()) return "";  // the run's record says why, if needed
  DriveHistory drives = HistoryOfDrives(context, operands);
  if (drives.refused) return "";  // the restore meets the missing drive itself
  const RunView* last = LastSwitch(context, drives, pairs);
  if (!last) return "";
  std::string run = "run " + std::to_string(last->number);
  for (const switching::PlannedCopy& pair : pairs) {
    const FileState* live = Find(context, last->record.before, pair.source);
    const FileState* backup = Find(context, last->record.before, pair.destination);
    if (!live || !backup) continue;
    std::optional<std::string> now = PresentText(context, *backup);
    std::optional<std::string> made = KeptText(*drives.store, live->digest);
    // A missing backup is left alone by the restore itself, and named there.
    if (!now || *now == "-" || !made || *now == *made) continue;
    std::string why = live->digest.empty()
                          ? ShownAsUtf8(live->shown) + " was missing then, so an older " +
                                ShownAsUtf8(backup->shown) + " stayed"
                          : ShownAsUtf8(backup->shown) + " was changed since";
    return ShownAsUtf8(backup->shown) + " is not what the last switch (" + run +
           ") backed up: " + why +
           "; nothing was swapped, since a restore would bring back an older state. "
           "vorlset --undo goes back to before the last switch";
  }
  return "";
}

}  // namespace options
