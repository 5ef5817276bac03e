#include "options/run_history.h"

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

std::string KeyOf(const FileState& file) {
  return file.drive + "\n" + file.path;
}

const FileState* Find(const std::vector<FileState>& files, const FileState& file) {
  for (const FileState& kept : files)
    if (kept.drive == file.drive && kept.path == file.path) return &kept;
  return nullptr;
}

DriveHistory Refused(std::string why) {
  DriveHistory refused;
  refused.refused = std::move(why);
  return refused;
}

std::string HostNameOf(const std::string& dosName) {
  dos::ResolvedName named = dos::TheDriveTable().resolve(dosName);
  if (named.error != dos::FileError::None || !named.drive || named.drive->hostName().empty())
    return "";
  return named.drive->hostName();
}

}  // namespace

bool RunView::changedAny() const {
  for (bool c : changed)
    if (c) return true;
  return false;
}

std::string DigestOfBytes(std::string_view bytes) {
  history::Sha256 digest;
  digest.add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return digest.hex();
}

std::optional<std::string> PresentDigest(const FileState& file) {
  std::string name = DosNameNow(file);
  if (name.empty()) return std::nullopt;
  history::Sha256 digest;
  FileLook now = ReadInBlocks(name, [&](std::string_view block) {
    digest.add(reinterpret_cast<const unsigned char*>(block.data()), block.size());
    return true;
  });
  if (now.missing) return std::string();
  if (!now.found()) return std::nullopt;
  return digest.hex();
}

std::string DosNameNow(const FileState& file) {
  return drivefiles::DosNameNow(Drives(), file.drive, file.path);
}

namespace {

// A kept content that fails its last read when it is not what its digest says.
class CheckedContent : public dos::ByteSource {
 public:
  CheckedContent(std::unique_ptr<dos::ByteSource> source, std::string digest)
      : source_(std::move(source)), digest_(std::move(digest)) {}
  long read(unsigned char* buffer, std::size_t size, dos::FileError& error) override {
    long got = source_->read(buffer, size, error);
    if (got > 0) sha_.add(buffer, static_cast<std::size_t>(got));
    if (got == 0 && history::Sha256(sha_).hex() != digest_) {
      error = dos::FileError::DeviceFault;
      return -1;
    }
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

bool KeptIsWhole(const history::Store& store, const std::string& digest) {
  std::unique_ptr<dos::ByteSource> source = OpenKept(store, digest);
  if (!source) return false;
  unsigned char buffer[65536];
  dos::FileError error = dos::FileError::None;
  for (long got; (got = source->read(buffer, sizeof buffer, error)) != 0;)
    if (got < 0) return false;
  return true;
}

int RefuseHistory(const DriveHistory& refused) {
  WriteError("vorlset: " + refused.refused.value_or("no history") + "\n");
  return kExitCommandFailed;
}

DriveHistory HistoryOfDrives(const std::vector<std::string>& operands) {
  DriveHistory result;
  std::string c = HostNameOf("C:\\");
  if (c.empty()) return Refused(WhyNoDrive('C'));
  result.drives.push_back(c);
  if (!operands.empty()) {
    Text windows = WindowsDirOf(operands[0]);
    std::string other = HostNameOf(windows.size() == 2 ? windows + "\\" : windows);
    if (other.empty())
      return Refused("the Windows directory " + ShownAsUtf8(windows) + " is on no drive");
    if (other != c) result.drives.push_back(other);
  }
  history::Location where = history::HistoryLocation();
  if (where.off) return result;
  if (where.folder.empty())
    return Refused("no history: " + where.problem + "; set VORLANE_HISTORY");
  const history::Store& store = result.store.emplace(where.folder);
  std::vector<history::RunRecord> all = store.runs();  // oldest first

  std::map<std::string, std::optional<std::string>> present;
  auto presentOf = [&](const FileState& file) {
    auto [at, added] = present.try_emplace(KeyOf(file));
    if (added) at->second = PresentDigest(file);
    return at->second;
  };
  for (std::size_t i = all.size(); i-- > 0;) {
    const history::RunRecord& record = all[i];
    bool ours = false;
    for (const FileState& file : record.before)
      for (const std::string& drive : result.drives) ours = ours || file.drive == drive;
    if (!ours) continue;
    RunView view;
    view.record = record;
    for (const FileState& file : record.before) {
      std::optional<std::string> left;
      if (const FileState* after = record.ended ? Find(record.after, file) : nullptr) {
        left = after->digest;
      } else {
        for (std::size_t j = i + 1; j < all.size() && !left; ++j)
          if (const FileState* next = Find(all[j].before, file)) left = next->digest;
        if (!left) left = presentOf(file);
      }
      view.changed.push_back(left && *left != file.digest);
      view.result.push_back(left);
    }
    result.runs.push_back(std::move(view));
  }
  return result;
}

}  // namespace options
