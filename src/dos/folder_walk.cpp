#include "dos/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>

#include "dos/case_spellings.h"
#include "dos/drives.h"

namespace dos {

namespace {

constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
constexpr int kMostLinks = 40;  // as many as the host follows in one path

FileError HostError(int error) {
  return FileErrorFromHost(error);
}

std::string Parent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The entries that match `component` without regard to case, found by trying each spelling of
// it, where that costs less than listing the folder: a big folder and a short name. False
// where the folder is to be listed instead.
bool FindBySpelling(int folder, const std::string& component, bool wantFolder,
                    std::optional<std::string>& best, std::string& unused) {
  struct stat info {};
  if (fstat(folder, &info) != 0) return false;
  // A folder's size grows with its entries on every file system that reports one; trying a
  // spelling costs about what listing a few entries does.
  std::size_t most = std::max<std::size_t>(8, static_cast<std::size_t>(info.st_size) / 256);
  std::vector<std::string> spellings = CaseSpellings(component, most);
  if (spellings.empty()) return false;
  for (const std::string& spelling : spellings) {
    if (fstatat(folder, spelling.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (wantFolder && !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode)) continue;
    if (!best || spelling < *best) {
      if (best) unused = *best;
      best = spelling;
    } else {
      unused = spelling;
    }
  }
  return true;
}

// The entry of the folder that a DOS component names, by one rule whatever the spelling: the
// upper-case spelling where there is one, else the one with its letters in lower case, else the
// first in byte order of the entries that match without regard to case. The first two are
// found without listing the folder, which a name of any other spelling needs.
struct Match {
  std::optional<std::string> entry;  // none: nothing matches
  std::string unused;                // another entry of the same name, where one is seen
};
DriveResult<FileError, Match> MatchEntry(int folder, const std::string& component,
                                         bool wantFolder) {
  std::string unused;
  auto there = [&](const std::string& spelling) {
    struct stat info {};
    return fstatat(folder, spelling.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           (!wantFolder || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode));
  };
  std::string upper = UpperCaseName(component), lower = component;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const std::string& spelling : {upper, lower}) {
    if (!there(spelling)) continue;
    for (const std::string* other : {&component, static_cast<const std::string*>(&lower)}) {
      if (other == &lower && lower == component) break;  // looked for already
      if (*other != spelling && *other != upper && unused.empty() && there(*other)) unused = *other;
    }
    return {FileError::None, {spelling, unused}};
  }
  std::optional<std::string> found;
  if (FindBySpelling(folder, component, wantFolder, found, unused))
    return {FileError::None, {found, unused}};
  int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) {
    if (errno == EMFILE || errno == ENFILE) return {FileError::NoFreeHandle};
    // A folder that may be entered but not listed: only the name as spelled can be found.
    struct stat info {};
    if (fstatat(folder, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
      return {FileError::None, {component, {}}};
    return {};
  }
  DIR* dir = fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return {FileError::NoFreeHandle};
  }
  std::optional<std::string> best;
  while (dirent* item = readdir(dir)) {
    std::string_view name = item->d_name;
    if (name == "." || name == ".." || !SameName(name, component)) continue;
    if (wantFolder && item->d_type != DT_DIR && item->d_type != DT_LNK &&
        item->d_type != DT_UNKNOWN)
      continue;
    if (!best || name < *best) {
      if (best) unused = *best;
      best = std::string(name);
    } else {
      unused = std::string(name);
    }
  }
  closedir(dir);
  return {FileError::None, {best, unused}};
}

class Walker {
 public:
  Walker(const Boundary& boundary, Located& at, bool followLast)
      : boundary_(boundary), at_(at), followLast_(followLast) {}

  // Moves through the host entry `name` of the current folder: a link is followed, a folder
  // entered unless `last`; `last` stops at the entry. False when the walk ends here.
  bool step(const std::string& name, bool last) {
    Handle entry(openat(at_.folder.get(), name.c_str(), kPathFlags));
    if (!entry) {
      if (errno == ENOENT && last) {
        at_.leaf = name;
        return true;
      }
      return fail(errno == ENOENT ? FileError::NoSuchDirectory : HostError(errno));
    }
    struct stat info {};
    if (fstat(entry.get(), &info) != 0) return fail(HostError(errno));
    if (S_ISLNK(info.st_mode) && (!last || followLast_)) return follow(entry.get(), last);
    if (last) {
      at_.leaf = name;
      at_.exists = true;
      at_.info = info;
      return true;
    }
    if (!S_ISDIR(info.st_mode)) return fail(FileError::NoSuchDirectory);
    at_.folder = std::move(entry);
    at_.folderPath = Join(at_.folderPath, name);
    return true;
  }

 private:
  bool fail(FileError error) {
    at_.error = error;
    return false;
  }
  bool leave() {
    at_.outside = true;
    return false;
  }

  // The link open as `link`: its target, taken one component at a time from the link's folder
  // (or from the drive folder an absolute target lies in).
  bool follow(int link, bool last) {
    if (++links_ > kMostLinks) return fail(FileError::NoSuchDirectory);
    char buffer[PATH_MAX];
    ssize_t length = readlinkat(link, "", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
      return fail(FileError::NoSuchDirectory);
    std::string target(buffer, static_cast<std::size_t>(length));
    if (target.front() == '/') return fromHostRoot(SplitHostPath(target), last);
    return walk(SplitHostPath(target), last);
  }

  // A path from the host's root: taken from the deepest drive folder that it names, component
  // by component as written.
  bool fromHostRoot(const std::vector<std::string>& all, bool last) {
    const Boundary::Root* root = boundary_.named("/");
    std::size_t used = 0;
    std::string prefix = "/";
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i] == "." || all[i] == "..") break;
      prefix = Join(prefix, all[i]);
      if (const Boundary::Root* named = boundary_.named(prefix)) {
        root = named;
        used = i + 1;
      }
    }
    if (!root) return leave();
    Handle folder(openat(root->folder.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return fail(HostError(errno));
    at_.folder = std::move(folder);
    at_.folderPath = root->path;
    return walk({all.begin() + static_cast<std::ptrdiff_t>(used), all.end()}, last);
  }

  // The components of a link's target, from the current folder.
  bool walk(std::vector<std::string> parts, bool last) {
    std::erase(parts, ".");
    for (std::size_t i = 0; i < parts.size(); ++i) {
      bool lastPart = last && i + 1 == parts.size();
      if (parts[i] == "..") {
        std::string parent = Parent(at_.folderPath);
        if (!boundary_.holds(parent)) {
          // Above the drive folders, the rest names a place from the host's root, where the
          // host would go too: another drive's folder is reached as by an absolute target.
          if (++links_ > kMostLinks) return fail(FileError::NoSuchDirectory);
          std::vector<std::string> rest = SplitHostPath(parent);
          rest.insert(rest.end(), parts.begin() + static_cast<std::ptrdiff_t>(i) + 1, parts.end());
          return fromHostRoot(rest, last);
        }
        if (!up()) return false;
        if (lastPart) return stopAtFolder();
        continue;
      }
      if (!step(parts[i], lastPart)) return false;
    }
    if (parts.empty() && last) return stopAtFolder();
    return true;
  }

  bool up() {
    std::string parent = Parent(at_.folderPath);
    if (!boundary_.holds(parent)) return leave();
    Handle folder(openat(at_.folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return fail(HostError(errno));
    at_.folder = std::move(folder);
    at_.folderPath = parent;
    return true;
  }

  // The walk ends at the current folder itself.
  bool stopAtFolder() {
    at_.leaf.clear();
    at_.exists = fstat(at_.folder.get(), &at_.info) == 0;
    return true;
  }

  const Boundary& boundary_;
  Located& at_;
  bool followLast_;  // false: a link that is the name's last component is the entry itself
  int links_ = 0;
};

}  // namespace

bool Within(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string GivenPath(const std::string& path, const std::string& workingDirectory) {
  std::filesystem::path absolute = !path.empty() && path.front() == '/'
                                       ? std::filesystem::path(path)
                                       : workingDirectory / std::filesystem::path(path);
  std::string normal = absolute.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::vector<std::string> SplitHostPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void Boundary::add(const std::string& path, const std::string& given) {
  Handle folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder) roots_.push_back({path, given, std::move(folder)});
}

bool Boundary::holds(const std::string& path) const {
  return std::any_of(roots_.begin(), roots_.end(),
                     [&](const Root& root) { return Within(path, root.path); });
}

const Boundary::Root* Boundary::named(const std::string& path) const {
  for (const Root& root : roots_)
    if (root.path == path || root.given == path) return &root;
  return nullptr;
}

const Boundary::Root* Boundary::holder(const std::string& path) const {
  const Root* best = nullptr;
  for (const Root& root : roots_)
    if (Within(path, root.path) && (!best || root.path.size() > best->path.size())) best = &root;
  return best;
}

Located Locate(const std::string& root, const Boundary& boundary, const DrivePath& path,
               bool followLast) {
  Located at;
  at.folder = Handle(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  at.folderPath = root;
  if (!at.folder) {
    at.error =
        HostError(errno) == FileError::NoSuchFile ? FileError::NoSuchDrive : HostError(errno);
    return at;
  }
  if (path.empty()) {
    at.exists = fstat(at.folder.get(), &at.info) == 0;
    return at;
  }
  Walker walker(boundary, at, followLast);
  for (std::size_t i = 0; i < path.size(); ++i) {
    bool last = i + 1 == path.size();
    DriveResult<FileError, Match> matched = MatchEntry(at.folder.get(), path[i], !last);
    const std::optional<std::string>& entry = matched.value.entry;
    if (last) at.unusedName = matched.value.unused;
    if (matched.code != FileError::None) {
      at.error = matched.code;
      return at;
    }
    if (!entry) {
      if (!last) at.error = FileError::NoSuchDirectory;
      at.leaf = UpperCaseName(path[i]);  // a new file is named as DOS names it
      return at;
    }
    if (!walker.step(*entry, last)) return at;
  }
  return at;
}

}  // namespace dos
