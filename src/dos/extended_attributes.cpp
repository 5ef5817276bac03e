#include "dos/extended_attributes.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

namespace dos {

namespace {

// What `ask` fills in, grown until it fits; nothing when the host says no.
std::optional<std::string> Fetch(const std::function<ssize_t(char*, std::size_t)>& ask) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t size = ask(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    if (size == 0) return value;
    size = ask(value.data(), value.size());
    if (size >= 0) {
      value.resize(static_cast<std::size_t>(size));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew in between
  }
  return std::nullopt;
}

std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = list.find('\0', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace

void CarryExtendedAttributes(int folder, const std::string& name, int to) {
  // The entry the walk found, through its folder's handle: no path looked up again.
  std::string old = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
  std::optional<std::string> list =
      Fetch([&](char* buffer, std::size_t size) { return llistxattr(old.c_str(), buffer, size); });
  if (!list) return;  // the host keeps none here, or won't say
  std::vector<std::string> kept = Names(*list);
  for (const std::string& key : kept) {
    std::optional<std::string> value = Fetch([&](char* buffer, std::size_t size) {
      return lgetxattr(old.c_str(), key.c_str(), buffer, size);
    });
    if (value) fsetxattr(to, key.c_str(), value->data(), value->size(), 0);
  }
  // What the new file got from its folder (a default ACL) that the old one did not have.
  std::optional<std::string> given =
      Fetch([&](char* buffer, std::size_t size) { return flistxattr(to, buffer, size); });
  for (const std::string& key : Names(given.value_or("")))
    if (std::find(kept.begin(), kept.end(), key) == kept.end()) fremovexattr(to, key.c_str());
}

}  // namespace dos
