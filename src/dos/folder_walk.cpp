#include "dos/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <span>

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

// Names in DOS's order of upper-case names; those of one name side by side.
bool BeforeIgnoringCase(const FolderEntry& a, const FolderEntry& b) {
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](char x, char y) { return UpperAscii(x) < UpperAscii(y); });
}

bool Wanted(unsigned char type, bool wantFolder) {
  return !wantFolder || type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
}

// The best of the entries that match a name, in the order the host lists them: the first in
// byte order; the one before it, or the last after it, is the unused one.
Match FirstInByteOrder(std::span<const FolderEntry> matching, bool wantFolder) {
  Match match;
  for (const FolderEntry& entry : matching) {
    if (!Wanted(entry.type, wantFolder)) continue;
    if (!match.entry || entry.name < *match.entry) {
      if (match.entry) match.unused = *match.entry;
      match.entry = entry.name;
      match.type = entry.type;
    } else {
      match.unused = entry.name;
    }
  }
  return match;
}

// How many spellings of a name are tried before the folder is listed instead: a folder's size
// grows with its entries on every file system that reports one, and trying a spelling costs
// about what listing a few entries does. None where the folder can't be looked at.
std::optional<std::size_t> SpellingsWorthTrying(int folder) {
  struct stat info {};
  if (fstat(folder, &info) != 0) return std::nullopt;
  return std::max<std::size_t>(8, static_cast<std::size_t>(info.st_size) / 256);
}

// The entries that match `component` without regard to case, found by trying each spelling of
// it, where that costs less than listing the folder: a big folder and a short name. None where
// the folder is to be listed instead.
std::optional<Match> FindBySpelling(int folder, const std::string& component, bool wantFolder) {
  std::optional<std::size_t> most = SpellingsWorthTrying(folder);
  if (!most) return std::nullopt;
  struct stat info {};
  std::vector<std::string> spellings = CaseSpellings(component, *most);
  if (spellings.empty()) return std::nullopt;
  std::vector<FolderEntry> found;
  for (const std::string& spelling : spellings)
    if (fstatat(folder, spelling.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
      found.push_back({spelling, static_cast<unsigned char>(IFTODT(info.st_mode))});
  return FirstInByteOrder(found, wantFolder);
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
    enter(std::move(entry), name, info);
    return true;
  }

  // As step(), for an entry the match has looked at already as `info`: a plain file or folder
  // is not looked at again; a link is followed from scratch.
  bool stepStated(const std::string& name, const struct stat& info, bool last) {
    if (S_ISLNK(info.st_mode) || (!last && !S_ISDIR(info.st_mode))) return step(name, last);
    if (last) {
      at_.leaf = name;
      at_.exists = true;
      at_.info = info;
      return true;
    }
    // Not following a link swapped in since: that one is taken as step() takes it.
    Handle entry(openat(at_.folder.get(), name.c_str(), kPathFlags | O_DIRECTORY));
    if (!entry) return step(name, last);
    enter(std::move(entry), name, info);
    return true;
  }

 private:
  void enter(Handle folder, const std::string& name, const struct stat& info) {
    at_.folder = std::move(folder);
    at_.folderPath = Join(at_.folderPath, name);
    at_.folderStated = true;
    at_.folderInfo = info;
  }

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
    at_.folderStated = false;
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
    at_.folderStated = false;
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

EntryMatcher::EntryMatcher(int folder, bool keepListing) : folder_(folder), keep_(keepListing) {}

bool EntryMatcher::there(const std::string& spelling, bool wantFolder, unsigned char& type,
                         struct stat* found) const {
  if (listed_) {
    for (const FolderEntry& entry : same_)
      if (entry.name == spelling && Wanted(entry.type, wantFolder)) {
        type = entry.type;
        return true;
      }
    return false;
  }
  struct stat info {};
  if (fstatat(folder_, spelling.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  type = static_cast<unsigned char>(IFTODT(info.st_mode));
  if (found) *found = info;
  return Wanted(type, wantFolder);
}

std::span<const FolderEntry> EntryMatcher::sameName(const std::string& upper) const {
  auto [first, end] =
      std::equal_range(listed_->begin(), listed_->end(), FolderEntry{upper}, BeforeIgnoringCase);
  return {first, end};
}

FileError EntryMatcher::list(const std::string& component) {
  int listing = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0)
    return errno == EMFILE || errno == ENFILE ? FileError::NoFreeHandle : FileError::AccessRefused;
  DIR* dir = fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return FileError::NoFreeHandle;
  }
  listed_.emplace();
  while (dirent* item = readdir(dir)) {
    std::string_view name = item->d_name;
    if (name == "." || name == ".." || (!keep_ && !SameName(name, component))) continue;
    listed_->push_back({std::string(name), item->d_type});
  }
  closedir(dir);
  std::stable_sort(listed_->begin(), listed_->end(), BeforeIgnoringCase);
  return FileError::None;
}

DriveResult<FileError, Match> EntryMatcher::match(const std::string& component, bool wantFolder,
                                                  bool findUnused) {
  // A small folder costs less listed once than its names tried one by one.
  if (keep_ && !listed_ && !triedListing_) {
    triedListing_ = true;
    std::optional<std::size_t> most = SpellingsWorthTrying(folder_);
    if (most && *most <= kListedAtOnce) list(component);  // else, or failing, names are tried
  }
  Match match;
  std::string upper = UpperCaseName(component), lower = component;
  if (listed_) {
    same_ = sameName(upper);
    if (same_.empty()) return {FileError::None, match};
  }
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const std::string& spelling : {upper, lower}) {
    if (!there(spelling, wantFolder, match.type, &match.info)) continue;
    match.stated = !listed_;
    unsigned char ignored = 0;
    for (const std::string* other : {&component, static_cast<const std::string*>(&lower)}) {
      if (!findUnused) break;
      if (other == &lower && lower == component) break;  // looked for already
      if (*other != spelling && *other != upper && match.unused.empty() &&
          there(*other, wantFolder, ignored))
        match.unused = *other;
    }
    match.entry = spelling;
    return {FileError::None, match};
  }
  if (!listed_) {
    if (std::optional<Match> spelled = FindBySpelling(folder_, component, wantFolder))
      return {FileError::None, *spelled};
    if (FileError error = list(component); error != FileError::None) {
      if (error == FileError::NoFreeHandle) return {error};
      // A folder that may be entered but not listed: only the name as spelled can be found.
      if (there(component, false, match.type)) match.entry = component;
      return {FileError::None, match};
    }
  }
  match = FirstInByteOrder(sameName(upper), wantFolder);
  if (!keep_) listed_.reset();
  return {FileError::None, match};
}

bool Within(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string GivenPath(const std::string& path, const std::string& workingDirectory) {
  bool fromRoot = !path.empty() && path.front() == '/';
  if (fromRoot || (!workingDirectory.empty() && workingDirectory.front() == '/')) {
    // As lexically_normal() makes an absolute path, without its cost at every start.
    std::vector<std::string> parts;
    for (std::string_view from :
         {fromRoot ? std::string_view() : workingDirectory, std::string_view(path)})
      for (std::string& part : SplitHostPath(from)) {
        if (part == "..") {
          if (!parts.empty()) parts.pop_back();
        } else if (part != ".") {
          parts.push_back(std::move(part));
        }
      }
    std::string normal;
    for (const std::string& part : parts) normal += "/" + part;
    return normal.empty() ? "/" : normal;
  }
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

bool WalkFolder::own() {
  if (own_ || borrowed_ < 0) return true;
  own_ = Handle(fcntl(borrowed_, F_DUPFD_CLOEXEC, 0));
  if (!own_) return false;
  borrowed_ = -1;
  return true;
}

void Boundary::add(const std::string& path, const std::string& given) {
  add(path, given, Handle(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)));
}

void Boundary::add(const std::string& path, const std::string& given, Handle folder) {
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

namespace {

// The drive folder, open; false where it can't be. The boundary's own handle, where it has the
// folder, is borrowed: no path to find afresh, no handle to make.
bool OpenRoot(const std::string& root, const Boundary& boundary, Located& at) {
  const Boundary::Root* held = boundary.named(root);
  if (held && held->path == root)
    at.folder.borrow(held->folder.get());
  else
    at.folder = Handle(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  at.folderPath = root;
  if (at.folder) return true;
  at.error = HostError(errno) == FileError::NoSuchFile ? FileError::NoSuchDrive : HostError(errno);
  return false;
}

// Enters the first `count` components of `path` as folders; false where the walk ends.
bool EnterFolders(Walker& walker, Located& at, const DrivePath& path, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // A folder on the way is the one the rule picks; a second spelling of it says nothing.
    DriveResult<FileError, Match> matched =
        EntryMatcher(at.folder.get()).match(path[i], true, false);
    if (matched.code != FileError::None) {
      at.error = matched.code;
      return false;
    }
    if (!matched.value.entry) {
      at.error = FileError::NoSuchDirectory;
      at.leaf = UpperCaseName(path[i]);
      return false;
    }
    if (!(matched.value.stated ? walker.stepStated(*matched.value.entry, matched.value.info, false)
                               : walker.step(*matched.value.entry, false)))
      return false;
  }
  return true;
}

}  // namespace

Located Locate(const std::string& root, const Boundary& boundary, const DrivePath& path,
               bool followLast, bool findUnused) {
  Located at;
  if (!OpenRoot(root, boundary, at)) return at;
  if (path.empty()) {
    at.exists = fstat(at.folder.get(), &at.info) == 0;
    return at;
  }
  Walker walker(boundary, at, followLast);
  if (!EnterFolders(walker, at, path, path.size() - 1)) return at;
  DriveResult<FileError, Match> matched =
      EntryMatcher(at.folder.get()).match(path.back(), false, findUnused);
  at.unusedName = matched.value.unused;
  if (matched.code != FileError::None) {
    at.error = matched.code;
    return at;
  }
  if (!matched.value.entry) {
    at.leaf = UpperCaseName(path.back());  // a new file is named as DOS names it
    return at;
  }
  if (matched.value.stated)
    walker.stepStated(*matched.value.entry, matched.value.info, true);
  else
    walker.step(*matched.value.entry, true);
  return at;
}

Located LocateFolder(const std::string& root, const Boundary& boundary, const DrivePath& path) {
  Located at;
  if (!OpenRoot(root, boundary, at)) return at;
  Walker walker(boundary, at, true);
  if (EnterFolders(walker, at, path, path.size()))
    at.exists = fstat(at.folder.get(), &at.info) == 0;
  return at;
}

}  // namespace dos
