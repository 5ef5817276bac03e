/*
 * Keeps a whole drive as a tree of nodes in memory, and can be told to run out of space or to fail
 * chosen reads, look-ups and commits. Opening, removing and replacing find their entry through
 * State::find. Open files, folder look-ups and replacements share the drive's state, so its
 * counters and planned failures reach them too, and the state lives as long as one of them does. A
 * replacement gathers its bytes apart and changes the tree only at commit.
 */
#include "support/memory_drive.h"

#include <algorithm>

#include "dos/drives.h"

namespace dos {

namespace {

struct Node {
  bool isFolder = false;
  bool readOnly = false;
  // Shared with the files opened on it. New content comes as a new string, never as a change to
  // this one, so an open file goes on reading the old bytes.
  std::shared_ptr<std::string> content = std::make_shared<std::string>();
  std::map<std::string, Node> entries;  // by name as spelled, so in byte order
};

DrivePath SplitPath(std::string_view path) {
  DrivePath parts;
  std::size_t start = 0;
  // Empty parts are dropped: "/CFG//a.txt" gives "CFG" and "a.txt", and an empty path gives no
  // parts, which stands for the root.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The exact spelling first, else the first in byte order that matches without regard to case.
std::map<std::string, Node>::iterator Match(Node& folder, const std::string& component,
                                            bool wantFolder) {
  auto exact = folder.entries.find(component);
  // With `wantFolder`, a file of the exact spelling is passed over, so that a folder differing
  // only in case can still match.
  if (exact != folder.entries.end() && (!wantFolder || exact->second.isFolder)) return exact;
  for (auto entry = folder.entries.begin(); entry != folder.entries.end(); ++entry)
    if (SameName(entry->first, component) && (!wantFolder || entry->second.isFolder)) return entry;
  return folder.entries.end();
}

// No error with a null `entry` means that the folder is there and only the last component is
// missing. The pointers lead into the tree, so they hold only until that node is erased.
struct Found {
  FileError error = FileError::None;
  Node* folder = nullptr;  // holds the entry
  Node* entry = nullptr;   // null: not there
  std::string name;        // as spelled, or as a new file gets it
  std::string spelled;     // the whole path as spelled
};

}  // namespace

struct MemoryDrive::State {
  Node root = [] {
    Node folder;
    folder.isFolder = true;
    return folder;
  }();
  long blockReads = 0;
  long folderReads = 0;
  std::optional<std::size_t> spaceLeft;
  std::optional<FileError> nextReadFails;
  std::optional<FileError> nextLookupFails;
  bool corruptWrites = false;
  int commits = 0;
  // The range is empty to begin with: commits count from 1, and no number is at most -1.
  int refusedFirst = 0, refusedLast = -1;

  // With `lastIsFolder`, the last component is matched as the folders on the way are.
  Found find(const DrivePath& path, bool lastIsFolder = false) {
    Found found;
    found.folder = &root;
    if (path.empty()) {
      found.entry = &root;
      return found;
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
      bool last = i + 1 == path.size();
      auto entry = Match(*found.folder, path[i], !last || lastIsFolder);
      // Only a component before the last is an error when missing. With a folder CFG and no such
      // file in it, "cfg/new.txt" gives no error, `folder` CFG, a null `entry` and the upper-cased
      // name for a new file.
      if (entry == found.folder->entries.end()) {
        if (!last) found.error = FileError::NoSuchDirectory;
        found.name = UpperCaseName(path[i]);
        found.spelled += "/" + found.name;
        return found;
      }
      found.spelled += "/" + entry->first;
      if (last) {
        found.entry = &entry->second;
        found.name = entry->first;
      } else {
        found.folder = &entry->second;
      }
    }
    return found;
  }
};

namespace {

class MemoryFile : public ReadableFile {
 public:
  MemoryFile(std::shared_ptr<MemoryDrive::State> state, std::shared_ptr<std::string> content)
      : state_(std::move(state)), content_(std::move(content)) {}
  ReadResult read(unsigned char* buffer, std::size_t size) override {
    ++state_->blockReads;
    if (state_->nextReadFails) {
      FileError error = *state_->nextReadFails;
      // The planned failure serves one read, of whichever file comes first; the position stays, so
      // the next read goes on from there.
      state_->nextReadFails.reset();
      return {error};
    }
    // The position never passes the size, as the string does not change. Ten bytes read in blocks
    // of 4 come as 4, 4, 2 and then 0, which is the end.
    std::size_t count = std::min(size, content_->size() - position_);
    std::copy_n(content_->data() + position_, count, buffer);
    position_ += count;
    return {FileError::None, count};
  }
  FileError close() override { return FileError::None; }

 private:
  std::shared_ptr<MemoryDrive::State> state_;
  std::shared_ptr<std::string> content_;  // kept as it was opened, as a host file is
  std::size_t position_ = 0;
};

class MemoryReplacement : public Replacement {
 public:
  MemoryReplacement(std::shared_ptr<MemoryDrive::State> state, DrivePath path)
      : state_(std::move(state)), path_(std::move(path)) {}
  ReplaceOutcome write(const unsigned char* data, std::size_t size) override {
    if (state_->spaceLeft) {
      // A block that does not fit is refused whole. With 10 bytes left, two blocks of 4 leave 2
      // and a third is refused. Space once taken is not given back, even when the replacement is
      // never committed.
      if (size > *state_->spaceLeft) return ReplaceOutcome::NoSpace;
      *state_->spaceLeft -= size;
    }
    content_.append(reinterpret_cast<const char*>(data), size);
    return ReplaceOutcome::Done;
  }
  ReplaceResult commit(bool verify) override {
    // Refused commits count as well, so a refused range passes as the test tries again.
    int number = ++state_->commits;
    if (number >= state_->refusedFirst && number <= state_->refusedLast)
      return {ReplaceOutcome::NoSpace};
    if (verify && state_->corruptWrites) return {ReplaceOutcome::VerifyError};
    // The path is looked up anew, since the tree may have changed since beginReplace. An existing
    // entry keeps its spelling and its read-only mark; a missing one is created.
    Found found = state_->find(path_);
    if (found.error != FileError::None || !found.folder) return {ReplaceOutcome::CreationError};
    Node& entry = found.entry ? *found.entry : found.folder->entries[found.name];
    entry.content = std::make_shared<std::string>(std::move(content_));
    return {};
  }

 private:
  std::shared_ptr<MemoryDrive::State> state_;
  DrivePath path_;
  std::string content_;
};

// Copies the folder's names when it is made and answers from that copy, so one folder read serves
// many names and later changes to the drive are not seen.
class MemoryFolderLookUp : public FolderLookUp {
 public:
  MemoryFolderLookUp(std::shared_ptr<MemoryDrive::State> state, const Found& folder)
      : state_(std::move(state)), error_(folder.error) {
    // State::find reports a missing last component without an error, but here that component is
    // the folder itself.
    if (error_ == FileError::None && !folder.entry) error_ = FileError::NoSuchDirectory;
    if (error_ == FileError::None)
      for (const auto& [name, node] : folder.entry->entries) isFolder_[name] = node.isFolder;
  }
  Existence find(const std::string& name) override {
    Existence result;
    result.error = error_;
    if (state_->nextLookupFails) {
      // The planned failure overrides the folder's own error for this one answer; the next one is
      // normal again.
      result.error = *state_->nextLookupFails;
      state_->nextLookupFails.reset();
    }
    if (result.error != FileError::None) return result;
    auto entry = isFolder_.find(name);  // as Match finds it, from what was read
    if (entry == isFolder_.end())
      entry = std::find_if(isFolder_.begin(), isFolder_.end(),
                           [&](const auto& listed) { return SameName(listed.first, name); });
    result.exists = entry != isFolder_.end();
    result.isFolder = result.exists && entry->second;
    return result;
  }

 private:
  std::shared_ptr<MemoryDrive::State> state_;
  FileError error_;
  std::map<std::string, bool> isFolder_;  // by name as spelled
};

}  // namespace

MemoryDrive::MemoryDrive() : state_(std::make_shared<State>()) {}

void MemoryDrive::addFile(std::string_view path, std::string content, bool readOnly) {
  DrivePath parts = SplitPath(path);
  Node* folder = &state_->root;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    folder = &folder->entries[parts[i]];
    folder->isFolder = true;
  }
  // The path needs at least one component, or there is no last part to take. Names are taken
  // exactly as spelled here, so "cfg" and "CFG" become two entries; adding the same spelling again
  // replaces content and mark.
  Node& file = folder->entries[parts.back()];
  file.content = std::make_shared<std::string>(std::move(content));
  file.readOnly = readOnly;
}

void MemoryDrive::addFolder(std::string_view path, bool readOnly) {
  Node* folder = &state_->root;
  for (const std::string& part : SplitPath(path)) {
    folder = &folder->entries[part];
    folder->isFolder = true;
  }
  // Only the last folder gets the mark, or loses it if added again without; an empty path marks
  // the root.
  folder->readOnly = readOnly;
}

std::map<std::string, std::string> MemoryDrive::files() const {
  std::map<std::string, std::string> all;
  // The lambda gets itself as `self` to go down into folders. Keys have no leading slash, as in
  // "CFG/bootcfg.002", and an empty folder leaves no trace.
  auto collect = [&](auto& self, const Node& folder, const std::string& prefix) -> void {
    for (const auto& [name, node] : folder.entries) {
      if (node.isFolder)
        self(self, node, prefix + name + "/");
      else
        all[prefix + name] = *node.content;
    }
  };
  collect(collect, state_->root, "");
  return all;
}

long MemoryDrive::blockReads() const {
  return state_->blockReads;
}

long MemoryDrive::folderReads() const {
  return state_->folderReads;
}

std::unique_ptr<FolderLookUp> MemoryDrive::lookUpIn(const DrivePath& folder) const {
  ++state_->folderReads;
  return std::make_unique<MemoryFolderLookUp>(state_, state_->find(folder, true));
}

void MemoryDrive::limitSpace(std::size_t bytes) {
  state_->spaceLeft = bytes;
}

void MemoryDrive::failNextRead(FileError error) {
  state_->nextReadFails = error;
}

void MemoryDrive::failNextLookup(FileError error) {
  // Used up by whichever comes first, a call of attributes() or a find() in a folder look-up.
  state_->nextLookupFails = error;
}

void MemoryDrive::corruptWrites() {
  state_->corruptWrites = true;
}

void MemoryDrive::refuseCommits(int first, int last) {
  // Counting starts afresh, so refuseCommits(2, 3) lets the next commit through, refuses the two
  // after it and lets the rest pass.
  state_->commits = 0;
  state_->refusedFirst = first;
  state_->refusedLast = last;
}

Attributes MemoryDrive::attributes(const DrivePath& path) const {
  Attributes result;
  if (state_->nextLookupFails) {
    result.error = *state_->nextLookupFails;
    state_->nextLookupFails.reset();
    return result;
  }
  Found found = state_->find(path);
  result.error = found.error;
  if (found.error != FileError::None) return result;
  result.exists = found.entry != nullptr;
  result.isFolder = result.exists && found.entry->isFolder;
  // A read-only folder makes what lies directly in it read-only, even a name that is not there
  // yet.
  result.readOnly = found.folder->readOnly || (result.exists && found.entry->readOnly);
  // The key joins the state's address and the path as spelled in the tree, so two drives never
  // share one while both exist, and "cfg/a" and "CFG/A" give the same key when they match the same
  // entry.
  if (result.exists)
    result.identity.key = "memory:" + std::to_string(reinterpret_cast<std::uintptr_t>(&*state_)) +
                          ":" + found.spelled;
  return result;
}

OpenResult MemoryDrive::openForReading(const DrivePath& path) const {
  Found found = state_->find(path);
  if (found.error != FileError::None) return {found.error};
  if (!found.entry) return {FileError::NoSuchFile};
  if (found.entry->isFolder) return {FileError::AccessRefused};
  return {FileError::None, std::make_unique<MemoryFile>(state_, found.entry->content)};
}

FileResult MemoryDrive::remove(const DrivePath& path) const {
  Found found = state_->find(path);
  if (found.error != FileError::None) return {found.error};
  if (!found.entry) return {FileError::NoSuchFile};
  if (path.empty() || found.entry->isFolder || found.entry->readOnly || found.folder->readOnly)
    return {FileError::AccessRefused};
  // Erased by the spelling found, not the one asked for, as the map's own search minds case. A
  // file still open keeps its bytes.
  found.folder->entries.erase(found.name);
  return {};
}

BeginResult MemoryDrive::beginReplace(const DrivePath& path) const {
  Found found = state_->find(path);
  if (found.error != FileError::None || path.empty()) return {ReplaceOutcome::CreationError};
  if (found.entry && found.entry->isFolder) return {ReplaceOutcome::CreationError};
  // Read-only marks are checked here and not again at commit. The tree stays untouched until then,
  // so a replacement that is dropped leaves the old file as it was.
  if (found.folder->readOnly || (found.entry && found.entry->readOnly))
    return {ReplaceOutcome::AccessDenied};
  return {ReplaceOutcome::Done, std::make_unique<MemoryReplacement>(state_, path)};
}

}  // namespace dos
