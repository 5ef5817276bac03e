#include "platform/textfile.h"

#include <array>
#include <map>
#include <memory>
#include <new>
#include <optional>

#include "dos/drives.h"
#include "platform/ending.h"

namespace {

constexpr std::size_t kBufferSize = 512;
constexpr unsigned char kCtrlZ = 26;
constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
constexpr unsigned char kNul = 0;
constexpr unsigned char kQuote = '"';

struct FileChannel {
  std::unique_ptr<dos::ReadableFile> file;
  std::array<unsigned char, kBufferSize> buffer{};
  std::size_t count = 0;     // valid bytes in the buffer
  std::size_t position = 0;  // next unread byte
  bool dataRemaining = true;
};

std::map<ChannelNumber, FileChannel> channelTable;
long readRequests = 0;

FailureNumber DiskFault(dos::FileError error) {
  switch (error) {
    case dos::FileError::Locked:
    case dos::FileError::WriteProtected:
      return kPermissionDenied;
    case dos::FileError::NoSuchDrive:
      return kDeviceUnavailable;
    case dos::FileError::NotReady:
      return kDiskNotReady;
    case dos::FileError::UnknownMedium:
      return kDiskMediaError;
    case dos::FileError::DeviceFault:
      return kDeviceIoError;
    default:
      return kPathFileAccessError;
  }
}

FailureNumber OpenFailure(dos::FileError error) {
  switch (error) {
    case dos::FileError::BadName:
      return kBadFileName;
    case dos::FileError::NoSuchDirectory:
      return kPathNotFound;
    case dos::FileError::AccessRefused:
      return kPathFileAccessError;
    case dos::FileError::NoSuchFile:
    case dos::FileError::NoFreeHandle:
      return kFileNotFound;
    case dos::FileError::NoMemory:
      return kOutOfMemory;
    default:
      return DiskFault(error);
  }
}

FileChannel& OpenChannel(ChannelNumber channel, const std::source_location& where) {
  auto found = channelTable.find(channel);
  if (found == channelTable.end()) RaiseFailure(kBadFileNameOrNumber, where);
  return found->second;
}

// The byte source: nothing at the end of data, which a Ctrl-Z also marks for good.
std::optional<unsigned char> NextByte(FileChannel& channel, const std::source_location& where) {
  if (!channel.dataRemaining) return std::nullopt;
  if (channel.position >= channel.count) {
    dos::FileError error = dos::FileError::None;
    ++readRequests;
    long got = channel.file->read(channel.buffer.data(), kBufferSize, error);
    if (got < 0) RaiseFailure(DiskFault(error), where);
    channel.count = static_cast<std::size_t>(got);
    channel.position = 0;
    if (got == 0) {
      channel.dataRemaining = false;
      return std::nullopt;
    }
  }
  unsigned char byte = channel.buffer[channel.position++];
  if (byte == kCtrlZ) {
    --channel.position;
    channel.dataRemaining = false;
    return std::nullopt;
  }
  return byte;
}

void PutBack(FileChannel& channel) {
  --channel.position;
}

void Collect(Text& text, unsigned char byte, const std::source_location& where) {
  if (text.size() + 1 >= kLongestText) RaiseFailure(kIllegalFunctionCall, where);
  try {
    text += static_cast<char>(byte);
  } catch (const std::bad_alloc&) {
    RaiseFailure(kOutOfStringSpace, where);
  }
}

// After a CR that ends a line or item: one LF directly after it goes with it.
void TakeLineFeedAfterCr(FileChannel& channel, const std::source_location& where) {
  std::optional<unsigned char> next = NextByte(channel, where);
  if (next && *next != kLf) PutBack(channel);
}

Text ShapeUnquotedItem(const Text& raw) {
  std::size_t start = raw.find_first_not_of(" \t");
  if (start == Text::npos) return Text();
  if (raw[start] == kQuote) {
    std::size_t close = raw.find(static_cast<char>(kQuote), start + 1);
    return raw.substr(start + 1, close == Text::npos ? Text::npos : close - start - 1);
  }
  std::size_t end = raw.find_last_not_of(' ');
  return raw.substr(start, end + 1 - start);
}

}  // namespace

void OpenForReading(std::string_view name, ChannelNumber channel, std::source_location where) {
  if (name.empty()) RaiseFailure(kBadFileNameOrNumber, where);
  dos::DriveTable& drives = dos::TheDriveTable();
  dos::ResolvedName resolved = drives.resolve(name);
  if (resolved.error == dos::FileError::BadName || resolved.error == dos::FileError::NoSuchDrive)
    RaiseFailure(OpenFailure(resolved.error), where);
  if (channel < 1 || channel > 255) RaiseFailure(kBadFileNameOrNumber, where);
  if (channelTable.count(channel) != 0) RaiseFailure(kFileAlreadyOpen, where);
  // Device names open nothing on this host.
  if (resolved.device) RaiseFailure(kDeviceUnavailable, where);
  if (resolved.error != dos::FileError::None) RaiseFailure(OpenFailure(resolved.error), where);
  dos::FileError error = dos::FileError::None;
  std::unique_ptr<dos::ReadableFile> file = drives.openForReading(resolved, error);
  if (!file) RaiseFailure(OpenFailure(error), where);
  try {
    channelTable[channel].file = std::move(file);
  } catch (const std::bad_alloc&) {
    RaiseFailure(kOutOfMemory, where);
  }
}

bool AtEndOfFile(ChannelNumber channel, std::source_location where) {
  FileChannel& open = OpenChannel(channel, where);
  if (!NextByte(open, where)) return true;
  PutBack(open);
  return false;
}

Text ReadTextLine(ChannelNumber channel, std::source_location where) {
  FileChannel& open = OpenChannel(channel, where);
  std::optional<unsigned char> byte = NextByte(open, where);
  if (!byte) RaiseFailure(kInputPastEndOfFile, where);
  Text line;
  bool afterLineFeed = false;
  for (; byte; byte = NextByte(open, where)) {
    if (*byte == kCr && !afterLineFeed) {
      TakeLineFeedAfterCr(open, where);
      break;
    }
    afterLineFeed = *byte == kLf;
    if (*byte != kNul) Collect(line, *byte, where);
  }
  return line;
}

Text ReadTextItem(ChannelNumber channel, std::source_location where) {
  FileChannel& open = OpenChannel(channel, where);
  std::optional<unsigned char> byte = NextByte(open, where);
  while (byte && *byte == ' ') byte = NextByte(open, where);
  if (!byte) RaiseFailure(kInputPastEndOfFile, where);

  Text item;
  if (*byte == kQuote) {
    while ((byte = NextByte(open, where)) && *byte != kQuote)
      if (*byte != kNul) Collect(item, *byte, where);
    if (!byte) return item;
    do byte = NextByte(open, where);
    while (byte && *byte == ' ');
    if (!byte) return item;
    if (*byte == kCr)
      TakeLineFeedAfterCr(open, where);
    else if (*byte != ',')
      PutBack(open);
    return item;
  }

  bool afterLineFeed = false;
  for (; byte; byte = NextByte(open, where)) {
    if (*byte == ',') break;
    if (*byte == kCr) {
      if (afterLineFeed) {  // dropped, and it doesn't end the item
        afterLineFeed = false;
        continue;
      }
      TakeLineFeedAfterCr(open, where);
      break;
    }
    afterLineFeed = *byte == kLf;
    if (*byte != kLf && *byte != kNul) Collect(item, *byte, where);
  }
  return ShapeUnquotedItem(item);
}

void CloseFile(ChannelNumber channel, std::source_location where) {
  auto found = channelTable.find(channel);
  if (found == channelTable.end()) return;
  dos::FileError error = found->second.file->close();
  channelTable.erase(found);
  if (error != dos::FileError::None)
    RaiseFailure(error == dos::FileError::Locked ? kPermissionDenied : kPathFileAccessError, where);
}

void CloseAllFiles() {
  channelTable.clear();
}

long ReadRequestCount() {
  return readRequests;
}
