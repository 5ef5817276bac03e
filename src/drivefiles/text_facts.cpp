/*
 * Finds out whether a DOS name leads to a file and what its text holds before the first Ctrl-Z.
 * LookUp only resolves the name, while TextFactsOf reads blocks and carries a BareLineFeedScan
 * from one to the next.
 */
#include "drivefiles/text_facts.h"

namespace drivefiles {

std::string_view UpToCtrlZ(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\x1a'));
}

bool BareLineFeedScan::add(std::string_view piece) {
  for (char c : piece) {
    // afterCr_ outlives the call, so a CR ending one piece still covers the LF that opens the
    // next.
    if (c == '\n' && !afterCr_) found_ = true;
    afterCr_ = c == '\r';
  }
  return found_;
}

bool HasBareLineFeed(std::string_view text) {
  return BareLineFeedScan().add(text);
}

FileLook LookUp(const dos::DriveTable& drives, std::string_view dosName) {
  FileLook look;
  dos::ResolvedName resolved = drives.resolve(dosName);
  look.noteResolved(dosName, resolved);
  look.noDrive = resolved.error == dos::FileError::NoSuchDrive;
  // Leaves both `done` and `missing` false.
  if (resolved.device != dos::Device::None || resolved.outside) return look;
  switch (resolved.error) {
    case dos::FileError::None:
      look.done = resolved.exists && !resolved.isFolder;
      look.missing = !resolved.exists;
      break;
    case dos::FileError::NoSuchDrive:
    case dos::FileError::NoSuchDirectory:
    case dos::FileError::NoSuchFile:
      look.missing = true;
      break;
    default:
      break;
  }
  return look;
}

TextFacts TextFactsOf(const dos::DriveTable& drives, std::string_view dosName,
                      bool toFirstBareLineFeed) {
  TextFacts facts;
  BareLineFeedScan scan;
  static_cast<FileLook&>(facts) = ReadInBlocks(drives, dosName, [&](std::string_view block) {
    std::string_view text = UpToCtrlZ(block);
    if (facts.blank) facts.blank = text.find_first_not_of(' ') == std::string_view::npos;
    if (scan.add(text) && toFirstBareLineFeed) return false;
    // A text shorter than its block means that a Ctrl-Z was met, which ends the reading.
    return text.size() == block.size();
  });
  facts.bareLineFeed = scan.found();
  // `blank` starts out true, so a file that was not found must have it cleared.
  if (!facts.found()) facts.blank = false;
  return facts;
}

}  // namespace drivefiles
