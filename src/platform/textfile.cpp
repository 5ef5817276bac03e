#include "platform/textfile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "dos/drives.h"
#include "platform/ending.h"
#include "platform/line_bytes.h"
#include "platform/run_context.h"

namespace platform {

namespace {

// Large blocks: far fewer requests of the host than one per 512 bytes, and the bytes are looked
// at where the host put them.
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr unsigned char kQuote = '"';

}  // namespace

struct TextChannels::Channel {
  std::unique_ptr<dos::ReadableFile> file;
  std::array<unsigned char, kBufferSize + 1> buffer;  // one more for a NUL behind the data
  std::size_t count = 0;                              // valid bytes in the buffer
  std::size_t position = 0;                           // next unread byte
  bool dataRemaining = true;
  std::size_t jumpsFrom = SIZE_MAX;  // PassPlainLines may jump from here on in this block
  bool jumpsRefused = false;         // or not at all in this block
};

namespace {

using FileChannel = TextChannels::Channel;

bool IsChannelNumber(ChannelNumber channel) {
  return channel >= 1 && channel <= 255;
}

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

FileChannel& OpenChannel(RunContext& context, ChannelNumber channel, const CallSite& where) {
  if (!IsChannelNumber(channel) || !context.channels[static_cast<std::size_t>(channel)])
    RaiseFailure(context, kBadFileNameOrNumber, where);
  return *context.channels[static_cast<std::size_t>(channel)];
}

// Fills the buffer with the next block of the file; false at its end.
[[gnu::noinline]] bool FillBuffer(RunContext& context, FileChannel& channel,
                                  const CallSite& where) {
  dos::ReadResult got = channel.file->read(channel.buffer.data(), kBufferSize);
  if (got.code != dos::FileError::None) RaiseFailure(context, DiskFault(got.code), where);
  channel.count = got.value;
  channel.buffer[channel.count] = kNul;
  channel.position = 0;
  channel.jumpsFrom = SIZE_MAX;
  channel.jumpsRefused = false;
  if (got.value == 0) channel.dataRemaining = false;
  return got.value > 0;
}

// The byte source: nothing at the end of data, which a Ctrl-Z also marks for good.
inline std::optional<unsigned char> NextByte(RunContext& context, FileChannel& channel,
                                             const CallSite& where) {
  if (!channel.dataRemaining) return std::nullopt;
  if (channel.position >= channel.count && !FillBuffer(context, channel, where))
    return std::nullopt;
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

void Collect(RunContext& context, Text& text, unsigned char byte, const CallSite& where) {
  if (text.size() + 1 >= kLongestText) RaiseFailure(context, kIllegalFunctionCall, where);
  try {
    text += static_cast<char>(byte);
  } catch (const std::bad_alloc&) {
    RaiseFailure(context, kOutOfStringSpace, where);
  }
}

// Bytes with no meaning of their own in a line are taken from the buffer as one run, up to
// what is already read; false when there was none.
bool TakeOrdinaryRun(RunContext& context, FileChannel& channel, Text& text, const CallSite& where) {
  if (!channel.dataRemaining) return false;
  if (channel.position >= channel.count) return false;
  const unsigned char* begin = channel.buffer.data() + channel.position;
  const unsigned char* end = channel.buffer.data() + channel.count;
  const unsigned char* stop = FindMeaningfulByte(begin, end);
  const char* start = reinterpret_cast<const char*>(begin);
  std::size_t length = static_cast<std::size_t>(stop - begin);
  if (length == 0) return false;
  if (text.size() + length >= kLongestText) RaiseFailure(context, kIllegalFunctionCall, where);
  try {
    text.append(start, length);
  } catch (const std::bad_alloc&) {
    RaiseFailure(context, kOutOfStringSpace, where);
  }
  channel.position += length;
  return true;
}

// After a CR that ends a line or item: one LF directly after it goes with it.
void TakeLineFeedAfterCr(RunContext& context, FileChannel& channel, const CallSite& where) {
  std::optional<unsigned char> next = NextByte(context, channel, where);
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

// One line by ReadTextLine's rules, kept nowhere: whether it begins with `prefix`.
bool SkipLine(RunContext& context, FileChannel& channel, std::string_view prefix,
              const CallSite& where) {
  std::size_t length = 0;  // of the line as ReadTextLine would give it
  bool differs = false;
  auto take = [&](const unsigned char* bytes, std::size_t size) {
    if (length + size >= kLongestText) RaiseFailure(context, kIllegalFunctionCall, where);
    if (length < prefix.size()) {
      std::size_t compared = std::min(size, prefix.size() - length);
      differs = differs || std::memcmp(bytes, prefix.data() + length, compared) != 0;
    }
    length += size;
  };
  bool afterLineFeed = false;
  for (;;) {
    if (channel.dataRemaining && channel.position < channel.count) {
      const unsigned char* begin = channel.buffer.data() + channel.position;
      const unsigned char* stop = FindMeaningfulByte(begin, channel.buffer.data() + channel.count);
      if (stop > begin) {
        take(begin, static_cast<std::size_t>(stop - begin));
        channel.position += static_cast<std::size_t>(stop - begin);
        afterLineFeed = false;
      }
    }
    std::optional<unsigned char> byte = NextByte(context, channel, where);
    if (!byte) break;
    if (*byte == kCr && !afterLineFeed) {
      TakeLineFeedAfterCr(context, channel, where);
      break;
    }
    afterLineFeed = *byte == kLf;
    if (*byte != kNul) take(&*byte, 1);
  }
  return !differs && length >= prefix.size();
}

// Passes over whole lines in the buffer, 64 bytes at a time, while they are plain (ended by
// CR LF, without NUL or Ctrl-Z) and surely don't begin with `prefix`; stops at the start of a
// line for SkipLine to decide.
void PassPlainLinesByChunks(FileChannel& channel, std::string_view prefix) {
  if (!kChunkBitsCompared || prefix.empty() || !channel.dataRemaining) return;
  const unsigned char* buffer = channel.buffer.data();
  std::size_t lineStart = channel.position;
  std::uint64_t crCarry = 0, startCarry = 1;  // a CR at the end of the last chunk; a line start
  for (std::size_t at = channel.position; at + 64 <= channel.count; at += 64) {
    if (at + 64 - lineStart >= kLongestText) break;  // perhaps too long: SkipLine says
    ChunkBits bits = BitsOf(buffer + at, static_cast<unsigned char>(prefix[0]));
    if (bits.other != 0 || ((bits.cr << 1) | crCarry) != bits.lf) break;
    std::uint64_t starts = (bits.lf << 1) | startCarry;
    for (std::uint64_t candidates = starts & bits.first; candidates != 0;
         candidates &= candidates - 1) {
      std::size_t start = at + static_cast<std::size_t>(__builtin_ctzll(candidates));
      if (start + prefix.size() > at + 64 ||
          std::memcmp(buffer + start, prefix.data(), prefix.size()) == 0) {
        channel.position = start;
        return;
      }
    }
    if (bits.lf != 0) lineStart = at + 64 - static_cast<std::size_t>(__builtin_clzll(bits.lf));
    crCarry = bits.cr >> 63;
    startCarry = bits.lf >> 63;
  }
  channel.position = lineStart;
}

// A CR that surely ends a line: one not straight after an LF (after one it may belong to the
// line). The last such CR in [from, before), where `from` starts a line or follows a byte of
// the same block; or null.
const unsigned char* LastLineEnd(const unsigned char* from, const unsigned char* before,
                                 bool fromStartsALine = true) {
  while (before > from) {
    auto* cr = static_cast<const unsigned char*>(
        memrchr(from, kCr, static_cast<std::size_t>(before - from)));
    if (!cr) return nullptr;
    if ((cr == from && fromStartsALine) || cr[-1] != kLf) return cr;
    before = cr;
  }
  return nullptr;
}

// Whether `at` starts a line, given that `known` does and that nothing between them is NUL or
// Ctrl-Z: from the line start before `at`, the line rules one byte at a time.
bool StartsALine(const unsigned char* known, const unsigned char* at) {
  if (const unsigned char* cr = LastLineEnd(known, at)) {
    known = cr + 1;
    if (known <= at && *known == kLf) ++known;  // at itself may be that LF
  }
  bool afterLineFeed = false;
  for (const unsigned char* byte = known; byte < at;) {
    if (*byte == kCr && !afterLineFeed) {
      ++byte;
      if (byte <= at && *byte == kLf) ++byte;
      known = byte;
      continue;
    }
    afterLineFeed = *byte++ == kLf;
  }
  return known == at;
}

// Whether the block from `from` on may be passed over by jumps to the rare byte: no NUL or
// Ctrl-Z in it, and a CR that surely ends a line in every whole window of 16 KiB, so that no
// line inside it is too long (any 32767 bytes hold one whole window).
bool JumpsAllowed(const unsigned char* from, const unsigned char* end) {
  // The NUL behind the data stops the search for the first NUL or Ctrl-Z.
  if (reinterpret_cast<const unsigned char*>(
          strchrnul(reinterpret_cast<const char*>(from), kCtrlZ)) != end)
    return false;
  constexpr std::size_t kWindow = 16 * 1024;
  static_assert(2 * kWindow - 1 <= kLongestText);
  for (const unsigned char* window = from; end - window >= static_cast<std::ptrdiff_t>(kWindow);
       window += kWindow)
    if (!LastLineEnd(window, window + kWindow, window == from)) return false;
  return true;
}

// Passes over whole lines in the buffer that surely don't begin with `prefix`, jumping from one
// of its first byte to the next as grep does; stops at the start of a line for SkipLine to
// decide, at the latest at the last line that the buffer holds whole.
void PassPlainLines(FileChannel& channel, std::string_view prefix) {
  if (prefix.empty() || !channel.dataRemaining || channel.position >= channel.count) return;
  unsigned char* buffer = channel.buffer.data();
  const unsigned char* end = buffer + channel.count;
  const unsigned char* known = buffer + channel.position;  // starts a line
  if (channel.jumpsFrom > channel.position) {
    if (channel.jumpsRefused || !JumpsAllowed(known, end)) {
      channel.jumpsRefused = true;  // for the rest of this block
      PassPlainLinesByChunks(channel, prefix);
      return;
    }
    channel.jumpsFrom = channel.position;
  }
  const auto first = static_cast<unsigned char>(prefix[0]);
  for (const unsigned char* at = known;;) {
    auto* candidate =
        static_cast<const unsigned char*>(memchr(at, first, static_cast<std::size_t>(end - at)));
    if (!candidate) break;
    if (StartsALine(known, candidate)) {
      known = candidate;
      if (static_cast<std::size_t>(end - candidate) < prefix.size() ||
          std::memcmp(candidate, prefix.data(), prefix.size()) == 0) {
        channel.position = static_cast<std::size_t>(candidate - buffer);
        return;
      }
    }
    at = candidate + 1;
  }
  // The line after the last CR that ends one, unless its LF may lie in the next block.
  if (const unsigned char* cr = LastLineEnd(known, end - 1)) {
    known = cr + 1;
    if (*known == kLf) ++known;
  }
  channel.position = static_cast<std::size_t>(known - buffer);
}

}  // namespace

void OpenForReading(RunContext& context, std::string_view name, ChannelNumber channel,
                    CallSite where) {
  if (name.empty()) RaiseFailure(context, kBadFileNameOrNumber, where);
  // Found and opened in one walk; what it found is judged first, as DOS's open reports it.
  dos::OpenedName found = context.drives.resolveAndOpen(name);
  const dos::ResolvedName& resolved = found.name;
  AddHostLine(context, resolved.problem);
  if (resolved.error == dos::FileError::BadName || resolved.error == dos::FileError::NoSuchDrive)
    RaiseFailure(context, OpenFailure(resolved.error), where);
  if (!IsChannelNumber(channel)) RaiseFailure(context, kBadFileNameOrNumber, where);
  std::unique_ptr<FileChannel>& entry = context.channels[static_cast<std::size_t>(channel)];
  if (entry) RaiseFailure(context, kFileAlreadyOpen, where);
  // Of the devices only NUL opens on this host, reading as an empty file.
  if (resolved.device == dos::Device::Other) RaiseFailure(context, kDeviceUnavailable, where);
  if (resolved.error != dos::FileError::None)
    RaiseFailure(context, OpenFailure(resolved.error), where);
  // A name that leads out of the drives is a file that is not there.
  if (resolved.outside) RaiseFailure(context, kFileNotFound, where);
  dos::OpenResult& opened = found.opened;
  AddHostLine(context, opened.problem);
  if (resolved.device == dos::Device::None && resolved.isFolder)
    RaiseFailure(context, OpenFailure(dos::FileError::AccessRefused), where);
  if (!opened.value) RaiseFailure(context, OpenFailure(opened.code), where);
  try {
    entry.reset(new FileChannel);  // the buffer is not cleared first
    entry->file = std::move(opened.value);
  } catch (const std::bad_alloc&) {
    RaiseFailure(context, kOutOfMemory, where);
  }
}

bool AtEndOfFile(RunContext& context, ChannelNumber channel, CallSite where) {
  FileChannel& open = OpenChannel(context, channel, where);
  if (open.dataRemaining && open.position < open.count && open.buffer[open.position] != kCtrlZ)
    return false;
  if (!NextByte(context, open, where)) return true;
  PutBack(open);
  return false;
}

Text ReadTextLine(RunContext& context, ChannelNumber channel, CallSite where) {
  FileChannel& open = OpenChannel(context, channel, where);
  // The usual line: plain bytes, then CR LF, all in the buffer already.
  if (open.dataRemaining && open.position < open.count) {
    const unsigned char* begin = open.buffer.data() + open.position;
    const unsigned char* end = open.buffer.data() + open.count;
    const unsigned char* stop = FindMeaningfulByte(begin, end);
    if (*stop == kCr && stop + 1 < end && stop[1] == kLf &&
        static_cast<std::size_t>(stop - begin) < kLongestText) {
      open.position += static_cast<std::size_t>(stop - begin) + 2;
      try {
        return Text(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(stop - begin));
      } catch (const std::bad_alloc&) {
        RaiseFailure(context, kOutOfStringSpace, where);
      }
    }
  }
  if (!NextByte(context, open, where)) RaiseFailure(context, kInputPastEndOfFile, where);
  PutBack(open);
  Text line;
  bool afterLineFeed = false;
  for (;;) {
    if (TakeOrdinaryRun(context, open, line, where)) {
      afterLineFeed = false;
      // The usual end of a line, CR LF, both already in the buffer.
      const unsigned char* next = open.buffer.data() + open.position;
      if (open.position + 1 < open.count && next[0] == kCr && next[1] == kLf) {
        open.position += 2;
        return line;
      }
    }
    std::optional<unsigned char> byte = NextByte(context, open, where);
    if (!byte) break;
    if (*byte == kCr && !afterLineFeed) {
      TakeLineFeedAfterCr(context, open, where);
      break;
    }
    afterLineFeed = *byte == kLf;
    if (*byte != kNul) Collect(context, line, *byte, where);
  }
  return line;
}

Text ReadTextItem(RunContext& context, ChannelNumber channel, CallSite where) {
  FileChannel& open = OpenChannel(context, channel, where);
  std::optional<unsigned char> byte = NextByte(context, open, where);
  while (byte && *byte == ' ') byte = NextByte(context, open, where);
  if (!byte) RaiseFailure(context, kInputPastEndOfFile, where);

  Text item;
  if (*byte == kQuote) {
    while ((byte = NextByte(context, open, where)) && *byte != kQuote)
      if (*byte != kNul) Collect(context, item, *byte, where);
    if (!byte) return item;
    do byte = NextByte(context, open, where);
    while (byte && *byte == ' ');
    if (!byte) return item;
    if (*byte == kCr)
      TakeLineFeedAfterCr(context, open, where);
    else if (*byte != ',')
      PutBack(open);
    return item;
  }

  bool afterLineFeed = false;
  for (; byte; byte = NextByte(context, open, where)) {
    if (*byte == ',') break;
    if (*byte == kCr) {
      if (afterLineFeed) {  // dropped, and it doesn't end the item
        afterLineFeed = false;
        continue;
      }
      TakeLineFeedAfterCr(context, open, where);
      break;
    }
    afterLineFeed = *byte == kLf;
    if (*byte != kLf && *byte != kNul) Collect(context, item, *byte, where);
  }
  return ShapeUnquotedItem(item);
}

bool SkipToLineBeginningWith(RunContext& context, std::string_view prefix, ChannelNumber channel,
                             CallSite endTest, CallSite lineRead) {
  FileChannel& open = OpenChannel(context, channel, endTest);
  for (;;) {
    PassPlainLines(open, prefix);
    if (AtEndOfFile(context, channel, endTest)) return false;
    if (SkipLine(context, open, prefix, lineRead)) return true;
  }
}

void CloseFile(RunContext& context, ChannelNumber channel, CallSite where) {
  if (!IsChannelNumber(channel) || !context.channels[static_cast<std::size_t>(channel)]) return;
  std::unique_ptr<FileChannel> open =
      std::move(context.channels[static_cast<std::size_t>(channel)]);
  dos::FileError error = open->file->close();
  if (error != dos::FileError::None)
    RaiseFailure(context,
                 error == dos::FileError::Locked ? kPermissionDenied : kPathFileAccessError, where);
}

TextChannels::TextChannels() = default;
TextChannels::~TextChannels() = default;

void TextChannels::closeAll() {
  for (std::unique_ptr<Channel>& entry : channels_) entry.reset();
}

void CloseAllFiles(RunContext& context) {
  context.channels.closeAll();
}

}  // namespace platform
