/*
 * Looks for the parent of a differencing VHD and opens the first file that proves to be it.
 * VhdParentCandidates() turns the locators and the parent's name into host paths, and
 * OpenVhdParent() tries them in turn by the footer at each file's end. Files that don't match are
 * closed and passed over, but the reason is kept for the message if nothing fits.
 */
#include "dos/vhd_parent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "dos/image_file.h"

namespace dos {

namespace {

// Bounds the recursion, so a chain of parents that leads back to itself comes to an end.
constexpr int kMostParents = 32;

// "base.vhd" gives ".", "/base.vhd" gives "/" and "/vms/child.vhd" gives "/vms".
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A Windows path with backslashes: ".\base.vhd", "..\vms\base.vhd", "C:\vms\base.vhd".
std::string HostPath(const std::string& childFolder, std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.size() >= 2 && path[1] == ':') return {};  // a drive letter: not this host's
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  if (path.empty()) return {};
  // From the folder /vms, "..\base.vhd" becomes "/vms/../base.vhd".
  return path[0] == '/' ? path : childFolder + "/" + path;
}

bool Relative(const std::string& platform) {
  return platform == "W2ru" || platform == "Wi2r";
}

}  // namespace

std::vector<std::string> VhdParentCandidates(const std::string& childPath,
                                             const std::vector<VhdLocator>& locators,
                                             const std::string& parentName) {
  std::string folder = FolderOf(childPath);
  std::vector<VhdLocator> ordered = locators;
  // Stable, so the locators keep the header's order within each group.
  std::stable_partition(ordered.begin(), ordered.end(),
                        [](const VhdLocator& l) { return Relative(l.platform); });
  std::vector<std::string> paths;
  // Repeats are found by comparing text. HostPath() has dropped a leading "./", so the locator
  // ".\base.vhd" and the name "base.vhd" give one path.
  auto add = [&](const std::string& path) {
    if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end())
      paths.push_back(path);
  };
  for (const VhdLocator& locator : ordered) add(HostPath(folder, locator.path));
  std::string name = parentName;
  std::replace(name.begin(), name.end(), '\\', '/');
  // Only the last part counts: "C:\vms\base.vhd" is looked for as "base.vhd" beside the child.
  if (std::size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (!name.empty()) add(folder + "/" + name);
  return paths;
}

Opened<DiskBytes> OpenVhdParent(const VhdDisk& child, int depth, std::string& found) {
  std::vector<std::string> candidates =
      VhdParentCandidates(child.path(), child.locators(), child.header().parentName);
  auto refuse = [](std::string why) {
    return Opened<DiskBytes>{FileError::DeviceFault, nullptr, std::move(why)};
  };
  if (depth >= kMostParents)
    return refuse("has more than " + std::to_string(kMostParents) + " parents (do they loop?)");
  // Holds the reason of the last file refused; a later one replaces it.
  std::string mismatch;
  for (const std::string& path : candidates) {
    int handle = OpenImageFile(path, O_RDONLY);
    // A path that can't be opened leaves no reason behind, so it shows up only in the list of
    // places looked in.
    if (handle < 0) continue;
    struct stat info {};
    std::string footerBytes(kVhdFooterSize, '\0');
    VhdParsed<VhdFooter> read;
    if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) < kVhdFooterSize ||
        !ReadAllAt(handle, footerBytes.data(), kVhdFooterSize,
                   static_cast<std::uint64_t>(info.st_size) - kVhdFooterSize) ||
        !(read = ParseVhdFooter(footerBytes)).parsed) {
      ::close(handle);
      mismatch = "its parent " + path + " is not a sound VHD image";
      continue;
    }
    const VhdFooter& footer = read.parts;
    // Both must match, as either one alone could belong to another image.
    if (footer.uniqueId != child.header().parentUniqueId ||
        footer.timeStamp != child.header().parentTimeStamp) {
      ::close(handle);
      mismatch = "its parent " + path + " is not the one it was made from (" +
                 (footer.uniqueId != child.header().parentUniqueId ? "another unique id"
                                                                   : "another time stamp") +
                 ")";
      continue;
    }
    // The greater depth counts against kMostParents if this parent needs one of its own.
    Opened<DiskBytes> parent =
        OpenDiskFile(handle, true, path, static_cast<std::uint64_t>(info.st_size), depth + 1);
    // The id and time stamp have matched by now, so a failure ends the search and no other path is
    // tried.
    if (!parent.value)
      return refuse("has a parent that can't be used: " + path + " " + parent.problem);
    found = path;
    return parent;
  }
  if (!mismatch.empty()) return refuse("is a differencing VHD image, and " + mismatch);
  std::string tried;
  for (const std::string& path : candidates) tried += (tried.empty() ? "" : ", ") + path;
  return refuse("is a differencing VHD image whose parent can't be found" +
                (tried.empty() ? std::string(" (it names none)") : " (looked for " + tried + ")"));
}

}  // namespace dos
