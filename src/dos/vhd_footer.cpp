/*
 * Turns the raw bytes of a VHD's footer and dynamic header into structures, and a parent locator's
 * data into a path. Both parsers go the same way: size and cookie first, then the checksum, and
 * only then the fields, with a refusal that carries its reason. Text comes out as UTF-8, whichever
 * byte order it was stored in. The number readers don't check bounds, so their callers have to
 * make sure of the length first.
 */
#include "dos/vhd_footer.h"

namespace dos {

namespace {

constexpr std::size_t kFooterChecksumAt = 64, kHeaderChecksumAt = 36;

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// UTF-16 text up to its first NUL, surrogate pairs joined.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    auto unit = [&](std::size_t i) -> std::uint32_t {
      // The high byte comes first in big-endian text and second in little-endian.
      auto high = static_cast<unsigned char>(bytes[i + (bigEndian ? 0 : 1)]);
      auto low = static_cast<unsigned char>(bytes[i + (bigEndian ? 1 : 0)]);
      return static_cast<std::uint32_t>(high << 8 | low);
    };
    std::uint32_t code = unit(at);
    if (code == 0) break;
    // A pair needs four bytes. A half without its partner is encoded by itself.
    if (code >= 0xD800 && code < 0xDC00 && at + 3 < bytes.size()) {
      std::uint32_t next = unit(at + 2);
      if (next >= 0xDC00 && next < 0xE000) {
        // Each half gives ten bits: D83D and DE00 make 0x10000 + 0xF400 + 0x200 = 0x1F600. The
        // extra step past the second half is taken only here.
        code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
        at += 2;
      }
    }
    AppendUtf8(out, code);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint64_t BigEndian64(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint64_t>(BigEndian32(bytes, at)) << 32 | BigEndian32(bytes, at + 4);
}

void PutBigEndian32(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Filled from the last byte back, the lowest eight bits first; the four bytes must already
  // exist.
  for (int i = 3; i >= 0; --i, value >>= 8) bytes[at + i] = static_cast<char>(value & 0xFF);
}

std::uint32_t VhdChecksum(std::string_view bytes, std::size_t checksumAt) {
  std::uint32_t sum = 0;
  // Added as unsigned bytes, since a signed 0xFF would count as -1.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (i < checksumAt || i >= checksumAt + 4) sum += static_cast<unsigned char>(bytes[i]);
  return ~sum;
}

bool HasVhdCookie(std::string_view footer) {
  return footer.substr(0, 8) == "conectix";
}

namespace {
template <typename Parts>
VhdParsed<Parts> Refused(std::string problem) {
  VhdParsed<Parts> refused;
  refused.problem = std::move(problem);
  return refused;
}
}  // namespace

VhdParsed<VhdFooter> ParseVhdFooter(std::string_view bytes) {
  VhdParsed<VhdFooter> result;
  if (bytes.size() < kVhdFooterSize || !HasVhdCookie(bytes))
    return Refused<VhdFooter>("it has no VHD footer");
  // Bytes after the footer must not enter the checksum.
  bytes = bytes.substr(0, kVhdFooterSize);
  if (BigEndian32(bytes, kFooterChecksumAt) != VhdChecksum(bytes, kFooterChecksumAt))
    return Refused<VhdFooter>("the checksum of its footer is wrong");
  result.parts.dataOffset = BigEndian64(bytes, 16);
  result.parts.timeStamp = BigEndian32(bytes, 24);
  result.parts.currentSize = BigEndian64(bytes, 48);
  std::uint32_t type = BigEndian32(bytes, 60);
  // Checked before the cast, so the type is one of the three the enum names.
  if (type < 2 || type > 4)
    return Refused<VhdFooter>("its footer names an unknown disk type " + std::to_string(type));
  result.parts.type = static_cast<VhdType>(type);
  result.parts.uniqueId = std::string(bytes.substr(68, 16));
  result.parsed = true;
  return result;
}

VhdParsed<VhdDynamicHeader> ParseVhdDynamicHeader(std::string_view bytes) {
  VhdParsed<VhdDynamicHeader> result;
  if (bytes.size() < kVhdHeaderSize || bytes.substr(0, 8) != "cxsparse")
    return Refused<VhdDynamicHeader>("it has no dynamic header where its footer says");
  bytes = bytes.substr(0, kVhdHeaderSize);
  if (BigEndian32(bytes, kHeaderChecksumAt) != VhdChecksum(bytes, kHeaderChecksumAt))
    return Refused<VhdDynamicHeader>("the checksum of its dynamic header is wrong");
  result.parts.tableOffset = BigEndian64(bytes, 16);
  result.parts.maxTableEntries = BigEndian32(bytes, 28);
  // Must be a power of two from 4096 up: 6144 & 6143 leaves 4096 and is refused. This also rules
  // out 0, by which VhdDisk would divide.
  result.parts.blockSize = BigEndian32(bytes, 32);
  result.parts.parentUniqueId = std::string(bytes.substr(40, 16));
  result.parts.parentTimeStamp = BigEndian32(bytes, 56);
  // Big-endian here, while the W2ru and W2ku locators are little-endian.
  result.parts.parentName = Utf16ToUtf8(bytes.substr(64, 512), true);
  // Under 4 KiB, qemu-img and libvhdi disagree on where a block's data begins.
  if (result.parts.blockSize < 4096 || (result.parts.blockSize & (result.parts.blockSize - 1)) != 0)
    return Refused<VhdDynamicHeader>("its dynamic header gives a block size of " +
                                     std::to_string(result.parts.blockSize) + " bytes");
  result.parts.locatorEntries.clear();
  for (std::size_t entry = 0; entry < 8; ++entry) {
    // Eight entries of 24 bytes: the last starts at 744 and ends at 768, well inside the header.
    std::size_t at = 576 + 24 * entry;
    std::string platform(bytes.substr(at, 4));
    // A slot whose code is zero is unused; later slots may still be filled.
    if (BigEndian32(bytes, at) == 0) continue;
    result.parts.locatorEntries.push_back(
        {platform, BigEndian32(bytes, at + 8), BigEndian64(bytes, at + 16)});
  }
  result.parsed = true;
  return result;
}

std::string VhdLocatorPath(const std::string& platform, std::string_view data) {
  if (platform == "W2ru" || platform == "W2ku") return Utf16ToUtf8(data, false);
  // Without a NUL, find() gives npos and the whole data is taken.
  if (platform == "Wi2r" || platform == "Wi2k") return std::string(data.substr(0, data.find('\0')));
  if (platform != "MacX") return {};
  std::string text(data.substr(0, data.find('\0')));
  if (text.rfind("file://", 0) == 0) {
    text.erase(0, 7);
    if (text.rfind("localhost/", 0) == 0) text.erase(0, 9);
  }
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "%20" becomes 2 * 16 + 0 = 32, a space. A percent sign without two hex digits after it stays
    // as it is. Plain paths are decoded too, not just URLs.
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      path += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      path += text[i];
    }
  }
  return path;
}

}  // namespace dos
