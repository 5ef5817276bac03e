/*
 * Answers questions about DOS names by asking the run's drive table, without ending the run when a
 * look-up fails. Problems met on the way go to AddHostLine, so the user reads them at the end, and
 * the caller gets a plain answer. PresenceOf and PresenceLookUps find a name differently but share
 * PresenceFrom for the verdict.
 */
#include "platform/file_presence.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "dos/drive_variable.h"
#include "dos/drives.h"
#include "drivefiles/text_facts.h"
#include "platform/ending.h"
#include "platform/run_context.h"

namespace platform {

namespace {

// The order decides: a device counts as there whatever the error says, and a name marked outside
// is missing before its error is looked at. A folder found without an error is Missing too, as
// only files count.
Presence PresenceFrom(dos::Device device, const dos::Existence& found) {
  if (device != dos::Device::None) return Presence::There;
  if (found.outside) return Presence::Missing;
  switch (found.error) {
    case dos::FileError::None:
      return found.exists && !found.isFolder ? Presence::There : Presence::Missing;
    case dos::FileError::NoSuchDrive:
      return Presence::NoDrive;
    case dos::FileError::NoSuchDirectory:
      return Presence::NoFolder;
    case dos::FileError::BadName:  // DOS can't open such a name either
    case dos::FileError::NoSuchFile:
      return Presence::Missing;
    // Other errors leave the question open, so they must not pass for a missing file.
    default:
      return Presence::Unknown;
  }
}

}  // namespace

Presence PresenceOf(RunContext& context, std::string_view dosName) {
  dos::ResolvedName resolved = context.drives.resolve(dosName);
  AddHostLine(context, resolved.problem);
  return PresenceFrom(resolved.device,
                      {resolved.error, resolved.exists, resolved.isFolder, resolved.outside, {}});
}

struct PresenceLookUps::Kept {
  explicit Kept(const dos::DriveTable& drives) : lookUps(drives) {}
  dos::NameLookUps lookUps;
};

PresenceLookUps::PresenceLookUps(RunContext& context)
    : context_(context), kept_(std::make_unique<Kept>(context.drives)) {}

// Defined here, where Kept is complete, because unique_ptr needs the full type to delete it.
PresenceLookUps::~PresenceLookUps() = default;

Presence PresenceLookUps::of(std::string_view dosName) {
  dos::NameExistence found = kept_->lookUps.find(dosName);
  AddHostLine(context_, found.problem);
  return PresenceFrom(found.device, found);
}

bool ReadFileBlocks(RunContext& context, std::string_view dosName,
                    const std::function<bool(std::string_view block)>& each) {
  // Found and opened in one walk.
  dos::OpenedName found = context.drives.resolveAndOpen(dosName);
  AddHostLine(context, found.name.problem);
  if (found.name.device != dos::Device::None) return false;
  AddHostLine(context, found.opened.problem);
  dos::OpenResult& opened = found.opened;
  if (!opened.value) return false;
  constexpr std::size_t kBlock = 64 * 1024;
  std::unique_ptr<char[]> block(new char[kBlock]);
  auto* bytes = reinterpret_cast<unsigned char*>(block.get());
  // A read that yields no bytes ends the loop, and so does `each` returning false. The result is
  // true in both cases: it says only that the file was opened.
  for (dos::ReadResult got; (got = opened.value->read(bytes, kBlock)).value > 0;)
    if (!each(std::string_view(block.get(), got.value))) break;
  return true;
}

namespace {

// Passes the look-up's host lines on before the caller picks a single field and drops the rest.
template <class R>
R Said(RunContext& context, R result) {
  for (const std::string& line : result.hostLines) AddHostLine(context, line);
  return result;
}

}  // namespace

bool FileIsMissing(RunContext& context, std::string_view name) {
  return Said(context, drivefiles::LookUp(context.drives, name)).missing;
}

bool FileHasBareLineFeed(RunContext& context, std::string_view name) {
  return Said(context, drivefiles::TextFactsOf(context.drives, name, true)).bareLineFeed;
}

std::string CurrentFolderOnTheHost(RunContext& context) {
  const dos::DriveTable& table = context.drives;
  if (!std::getenv("VORLANE_CURRENT")) {
    char working[PATH_MAX];
    return getcwd(working, sizeof working) ? working : ".";
  }
  // A zero letter means no current drive: the prefix stays empty and no place is looked up.
  std::string letter = table.currentLetter() ? std::string(1, table.currentLetter()) : "";
  std::string directory = letter.empty() ? "" : letter + ":";
  for (const std::string& component : table.currentDirectory()) directory += "\\" + component;
  // The loop adds nothing for the root, so its backslash comes from here: drive C gives "C:\",
  // while components DOS and BIN give "C:\DOS\BIN".
  if (table.currentDirectory().empty()) directory += "\\";
  std::optional<std::string> place =
      letter.empty() ? std::nullopt : dos::DrivePlace(table.currentLetter());
  return place ? directory + " on " + *place : directory;
}

}  // namespace platform
