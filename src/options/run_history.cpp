/*
 * Builds the numbered list of past runs that touched the given drives and works out which of them
 * are still in effect. HistoryOfDrives reads the records, numbers them, has ViewOf find what each
 * run left in its files, and lets FollowTheSteps replay the undos and redos. StateBefore then
 * turns such a list into the contents to go back to. The list is held newest first while number 1
 * is the oldest run, so code that needs time order walks it backwards. Contents are compared by
 * SHA-256 digest, where an empty digest means a missing file.
 */
#include "options/run_history.h"

#include <algorithm>
#include <map>

#include "dos/drives.h"
#include "drivefiles/live_files.h"
#include "history/sha256.h"
#include "options/drive_files.h"
#include "options/options.h"
#include "options/plain_output.h"
#include "platform/command.h"
#include "platform/ending.h"

using namespace platform;

namespace options {

namespace {

using history::FileState;
using history::RunRecord;

// The line feed keeps drive and path apart, so that "ab" with "c" and "a" with "bc" give different
// keys.
std::string KeyOf(const FileState& file) {
  return file.drive + "\n" + file.path;
}

const FileState* Find(const std::vector<FileState>& files, const FileState& file) {
  for (const FileState& kept : files)
    if (kept.drive == file.drive && kept.path == file.path) return &kept;
  return nullptr;
}

// Carries the reason alone, with no store and no runs, so a caller must look at `refused` before
// the rest.
DriveHistory Refused(std::string why) {
  DriveHistory refused;
  refused.refused = std::move(why);
  return refused;
}

std::string HostNameOf(RunContext& context, const std::string& dosName) {
  dos::ResolvedName named = DriveTableOf(context).resolve(dosName);
  if (named.error != dos::FileError::None || !named.drive || named.drive->hostName().empty())
    return "";
  return named.drive->hostName();
}

// The host names of drive C: and of the Windows directory's drive; false with why not.
bool DrivesOf(RunContext& context, const std::vector<std::string>& operands,
              std::vector<std::string>& drives, std::string& why) {
  std::string c = HostNameOf(context, "C:\\");
  if (c.empty()) {
    why = WhyNoDrive('C');
    return false;
  }
  drives.push_back(c);
  if (!operands.empty()) {
    Text windows = WindowsDirOf(context, operands[0]);
    std::string other = HostNameOf(context, windows.size() == 2 ? windows + "\\" : windows);
    if (other.empty()) {
      why = "the Windows directory " + ShownAsUtf8(windows) + " is on no drive";
      return false;
    }
    // A Windows directory on C: adds no second entry, so the list holds one or two drives.
    if (other != c) drives.push_back(other);
  }
  return true;
}

// One file on one of the drives is enough; a record without files belongs to none.
bool OnDrives(const RunRecord& record, const std::vector<std::string>& drives) {
  for (const FileState& file : record.before)
    if (std::find(drives.begin(), drives.end(), file.drive) != drives.end()) return true;
  return false;
}

// What the run at `i` of `all` left each of its files: its end, else the next run that recorded
// the file, else the file as it is now.
template <typename PresentOf>
RunView ViewOf(const std::vector<RunRecord>& all, std::size_t i, PresentOf& presentOf) {
  const RunRecord& record = all[i];
  RunView view;
  view.record = record;
  for (const FileState& file : record.before) {
    std::optional<std::string> left;
    if (const FileState* after = record.ended ? Find(record.after, file) : nullptr) {
      left = after->digest;
    } else {
      for (std::size_t j = i + 1; j < all.size() && !left; ++j)
        if (const FileState* next = Find(all[j].before, file)) left = next->digest;
      // Asked last because it may read the whole file from the drive.
      if (!left) left = presentOf(file);
    }
    // `changed` and `result` run parallel to record.before, index for index. A file whose state
    // can't be learned has no result and counts as unchanged.
    view.changed.push_back(left && *left != file.digest);
    view.result.push_back(left);
  }
  return view;
}

// "undo ID" -> {"undo", "ID"}.
std::pair<std::string, std::string> StepOf(const RunRecord& record) {
  // A step without a space is all kind and no target; an empty step, an ordinary run, gives two
  // empty strings.
  std::size_t space = record.step.find(' ');
  if (space == std::string::npos) return {record.step, ""};
  return {record.step.substr(0, space), record.step.substr(space + 1)};
}

// The runs in effect and the undos a redo can take back, as the runs one after another made
// them: an undo takes back the runs from its target on, a redo brings the runs of its undo
// back, and any other run that changed files ends what can be redone.
void FollowTheSteps(DriveHistory& drives) {
  std::map<std::string, std::size_t> numberOf;
  for (const RunView& run : drives.runs) numberOf[run.record.id] = run.number;
  // Oldest first. Say runs 1, 2 and 3 are ordinary: `done` is {1, 2, 3}. If run 4 undoes run 2,
  // `done` is {1} and `undone` holds undo 4 with {2, 3}. If run 5 redoes run 4, `done` is {1, 2,
  // 3} again and `undone` is empty.
  for (auto run = drives.runs.rbegin(); run != drives.runs.rend(); ++run) {
    // A run that changed nothing neither joins `done` nor ends what can be redone.
    if (!run->changedAny()) continue;
    auto [kind, target] = StepOf(run->record);
    auto named = numberOf.find(target);
    if (kind == "undo" && named != numberOf.end()) {
      UndoneRuns undone{run->number, {}};
      // The search needs `done` in ascending order, which is why a redo sorts it again after
      // putting its runs back.
      auto from = std::lower_bound(drives.done.begin(), drives.done.end(), named->second);
      undone.runs.assign(from, drives.done.end());
      drives.done.erase(from, drives.done.end());
      if (!undone.runs.empty()) drives.undone.push_back(std::move(undone));
    } else if (kind == "redo" && named != numberOf.end()) {
      auto taken = std::find_if(drives.undone.begin(), drives.undone.end(),
                                [&](const UndoneRuns& u) { return u.undo == named->second; });
      if (taken == drives.undone.end()) continue;
      drives.done.insert(drives.done.end(), taken->runs.begin(), taken->runs.end());
      std::sort(drives.done.begin(), drives.done.end());
      drives.undone.erase(taken);
    } else if (kind.empty()) {
      drives.done.push_back(run->number);
      drives.undone.clear();
    }
  }
  for (const UndoneRuns& undone : drives.undone)
    for (std::size_t number : undone.runs)
      for (RunView& run : drives.runs)
        if (run.number == number) run.undoneBy = undone.undo;
}

}  // namespace

bool RunView::changedAny() const {
  return std::find(changed.begin(), changed.end(), true) != changed.end();
}

const RunView* DriveHistory::run(std::size_t number) const {
  for (const RunView& view : runs)
    if (view.number == number) return &view;
  return nullptr;
}

// Compares file names as text with the run's own record name, so it relies on record names that
// sort in the order of the runs. A path without a slash is taken whole, since npos + 1 is 0.
std::string DriveHistory::unreadableAfter(const RunView& view) const {
  for (const std::string& path : unreadable) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name > view.record.id + ".run") return path;
  }
  return "";
}

std::string DigestOfBytes(std::string_view bytes) {
  history::Sha256 digest;
  digest.add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return digest.hex();
}

// Three outcomes: a digest, an empty string for a missing file, and nothing when the file can't be
// read or has no DOS name now. The first two compare directly with a recorded FileState digest.
std::optional<std::string> PresentDigest(RunContext& context, const FileState& file) {
  std::string name = DosNameNow(context, file);
  if (name.empty()) return std::nullopt;
  history::Sha256 digest;
  FileLook now = ReadInBlocks(context, name, [&](std::string_view block) {
    digest.add(reinterpret_cast<const unsigned char*>(block.data()), block.size());
    return true;
  });
  if (now.missing) return std::string();
  if (!now.found()) return std::nullopt;
  return digest.hex();
}

std::string DosNameNow(RunContext& context, const FileState& file) {
  return drivefiles::DosNameNow(DriveTableOf(context), file.drive, file.path);
}

namespace {

// A kept content that fails its last read when it is not what its digest says.
class CheckedContent : public dos::ByteSource {
 public:
  CheckedContent(std::unique_ptr<dos::ByteSource> source, std::string digest)
      : source_(std::move(source)), digest_(std::move(digest)) {}
  dos::ReadResult read(unsigned char* buffer, std::size_t size) override {
    dos::ReadResult got = source_->read(buffer, size);
    if (got.code != dos::FileError::None) return got;
    if (got.value > 0) sha_.add(buffer, got.value);
    // The end of the content is the first point where the digest can be judged, so the earlier
    // blocks have already been handed out: a reader must drop them when this error comes. Hashing
    // a copy leaves sha_ as it was if read is called again.
    if (got.value == 0 && history::Sha256(sha_).hex() != digest_)
      return {dos::FileError::DeviceFault};
    return got;
  }

 private:
  std::unique_ptr<dos::ByteSource> source_;
  std::string digest_;
  history::Sha256 sha_;
};

}  // namespace

std::unique_ptr<dos::ByteSource> OpenKept(const history::Store& store, const std::string& digest) {
  std::unique_ptr<dos::ByteSource> source = store.open(digest);
  if (!source) return nullptr;
  return std::make_unique<CheckedContent>(std::move(source), digest);
}

// Reads the content through to its end without handing any of it out. A read error part way counts
// as Missing; Damaged means that every byte was read and the digest differs.
Kept CheckKept(const history::Store& store, const std::string& digest) {
  std::unique_ptr<dos::ByteSource> source = store.open(digest);
  if (!source) return Kept::Missing;
  history::Sha256 sha;
  unsigned char buffer[65536];
  for (;;) {
    dos::ReadResult got = source->read(buffer, sizeof buffer);
    if (got.code != dos::FileError::None) return Kept::Missing;
    if (got.value == 0) return sha.hex() == digest ? Kept::Whole : Kept::Damaged;
    sha.add(buffer, got.value);
  }
}

// Meant for a check that failed: any value but Damaged gets the text for missing content.
std::string KeptProblem(Kept kept, const history::Store& store, const std::string& digest) {
  if (kept == Kept::Damaged)
    return "its kept content " + store.folder() + "/contents/" + digest +
           " no longer matches its digest (the history was changed or damaged)";
  return "it is missing from the history in " + store.folder();
}

int RefuseHistory(const DriveHistory& refused) {
  WriteError("vorlset: " + refused.refused.value_or("no history") + "\n");
  return kExitCommandFailed;
}

DriveHistory HistoryOfDrives(RunContext& context, const std::vector<std::string>& operands) {
  DriveHistory result;
  if (std::string why; !DrivesOf(context, operands, result.drives, why)) return Refused(why);
  history::Location where = history::HistoryLocation();
  // With the history off the result has drives but neither a store nor a refusal, so `store` must
  // be tested before use.
  if (where.off) return result;
  if (where.folder.empty())
    return Refused("no history: " + where.problem + "; set VORLANE_HISTORY");
  const history::Store& store = result.store.emplace(where.folder);
  history::RunList list = store.runs();  // oldest first
  result.unreadable = list.unreadable;
  for (const std::string& path : list.unreadable)
    WriteError("vorlset: the history's record " + path +
               " cannot be read (cut short or damaged); it is left out\n");
  const std::vector<RunRecord>& all = list.records;

  std::map<std::string, std::optional<std::string>> present;
  // Keeps each answer, a failed look included, so a file is read at most once however many runs
  // ask about it.
  auto presentOf = [&](const FileState& file) {
    auto [at, added] = present.try_emplace(KeyOf(file));
    if (added) at->second = PresentDigest(context, file);
    return at->second;
  };
  // Counted first so that the loop below can go from newest to oldest and number downwards. With
  // three records of which the second is on another drive, `newest` is 2 and the loop gives 2 to
  // the third and 1 to the first.
  std::size_t number = 0;
  for (const RunRecord& record : all)
    if (OnDrives(record, result.drives)) ++number;
  result.newest = number;
  for (std::size_t i = all.size(); i-- > 0;) {
    if (!OnDrives(all[i], result.drives)) {
      for (const FileState& file : all[i].before)
        if (std::find(result.otherDrives.begin(), result.otherDrives.end(), file.drive) ==
            result.otherDrives.end())
          result.otherDrives.push_back(file.drive);
      continue;
    }
    std::size_t mine = number--;
    // Skipped only after it has used up its number, so forgetting a run doesn't renumber the
    // others.
    if (all[i].forgotten) continue;
    // Gets every record, not just those listed, because a forgotten run's record can still show
    // what an earlier run left.
    RunView view = ViewOf(all, i, presentOf);
    view.number = mine;
    result.runs.push_back(std::move(view));
  }
  FollowTheSteps(result);
  return result;
}

// Walks the runs from `number` on, oldest first. The first to record a file gives the state to go
// back to, and each later one moves on what the file should hold now. If run 2 took a file from A
// to B and run 3 from B to C, asking for 2 gives A as the state, C as `expected` and 3 as
// `lastRun`.
std::vector<FileBefore> StateBefore(const DriveHistory& drives, std::size_t number) {
  std::vector<FileBefore> files;
  std::map<std::string, std::size_t> index;
  std::vector<bool> changed;
  for (auto run = drives.runs.rbegin(); run != drives.runs.rend(); ++run) {
    if (run->number < number) continue;
    for (std::size_t i = 0; i < run->record.before.size(); ++i) {
      const FileState& file = run->record.before[i];
      auto [at, added] = index.try_emplace(KeyOf(file), files.size());
      if (added) {
        files.push_back({file, run->number, {}, 0});
        changed.push_back(false);
      }
      files[at->second].expected = run->result[i];
      files[at->second].lastRun = run->number;
      // One change is enough: a file that later runs brought back to its first content still stays
      // in the list.
      changed[at->second] = changed[at->second] || run->changed[i];
    }
  }
  std::vector<FileBefore> changedFiles;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (changed[i]) changedFiles.push_back(std::move(files[i]));
  return changedFiles;
}

}  // namespace options
