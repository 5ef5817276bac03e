#pragma once
// Disk images made for a test by tools we did not write (mkfs.fat, sfdisk), filled and read
// back with mtools and checked with fsck.fat; removed afterwards.

#include <string>
#include <vector>

#include "dos/drive.h"
#include "support/temporary_drive.h"

// A VHD that grows: made from the raw image by qemu-img; a differencing one is an empty child
// (made by tests/dos/vhd_tool.py) of such a VHD, read back through libvhdi.
enum class Vhd { None, Dynamic, Differencing };

struct ImageKind {
  const char* label;
  int fatBits;       // 12, 16 or 32
  int partition;     // 0: the whole file; else the FAT partition's number in an MBR table
  unsigned sizeKiB;  // of the file system
  bool fixedVhd = false;
  int clusterSectors = 0;  // 0: mkfs.fat's choice
  Vhd vhd = Vhd::None;
};

struct ToolResult {
  int status = -1;
  std::string output;
};
// Runs a tool with an environment of the test's own: PATH, and HOME and MTOOLSRC in `home`.
ToolResult RunTool(const std::string& home, const std::vector<std::string>& command);

// Replaces `path` on `drive` with `content` in one write, unverified: the outcome of whichever
// step failed, else of the commit.
dos::ReplaceOutcome ReplaceWhole(const dos::Drive& drive, const dos::DrivePath& path,
                                 const std::string& content);

// Runs tests/dos/vhd_tool.py with the host's Python (its libvhdi module).
ToolResult RunVhdTool(const std::string& home, const std::vector<std::string>& arguments);

// Text of `size` bytes in CR LF lines that tell their number and `seed`: "line a0\r\n"...
std::string Pattern(std::size_t size, char seed);

// A file system of an image with a partition table of its own making.
struct FatPartition {
  int number;  // as Linux numbers it: 1-4 primary, 5 and up logical
  unsigned long long startSector;
  unsigned sizeKiB;
  int fatBits = 16;
};

class FatImage {
 public:
  explicit FatImage(const ImageKind& kind);
  // `table` is sfdisk's input; each of `partitions` is formatted. The first is selected.
  FatImage(const std::string& table, const std::vector<FatPartition>& partitions);
  // Makes the other methods (put, type, fsck, driveValue...) work on that partition.
  void select(int number);
  const std::string& path() const { return path_; }
  std::string folder() const { return drive_.root(); }
  // Everything in it read by mtools (mcopy -s of the root): "" when that worked, else why not.
  std::string readAllProblems() const;
  // What VORLANE_DRIVE_<L> names for it: the path, with ":N" for a partition after the first.
  std::string driveValue() const;
  // Puts a file (folders made as needed) and reads one, with mcopy and mtype.
  void put(const std::string& dosPath, const std::string& content) const;
  std::string type(const std::string& dosPath) const;
  void makeFolder(const std::string& dosPath) const;
  void erase(const std::string& dosPath) const;  // mdel
  // Every name, as mtools lists it: "::/CFG/win.ini", a line each.
  std::string list() const;
  void setReadOnly(const std::string& dosPath) const;
  // fsck.fat -n on the file system, copied out of the image first; "" when clean.
  std::string fsckProblems() const;
  // The image file's own bytes (a VHD's as they are in the file).
  std::string bytes() const;
  void setBytes(const std::string& bytes) const;
  // The disk inside it: the file's bytes, or a VHD's disk as qemu-img (libvhdi for a
  // differencing one) reads it.
  std::string diskBytes() const;
  // For a differencing VHD: its parent, which the runs never write.
  std::string parentPath() const { return drive_.path("base.vhd"); }
  // What vhd_tool.py check finds wrong with a VHD's layout, and whether qemu-img and libvhdi
  // read the same disk from it: "" when all is well.
  std::string vhdProblems() const;
  unsigned long long offset() const { return offset_; }
  // The intent record beside it for the selected file system.
  std::string recordPath() const;

 private:
  // mtools' name of it: for a VHD, a raw copy of its disk, made afresh; after a change
  // rawChanged() makes the VHD again from that copy.
  std::string image() const;
  void rawChanged() const;
  void makeVhd() const;
  std::vector<std::string> mtools(const std::string& tool) const;
  void run(const std::vector<std::string>& command, const std::string& input = "") const;
  TemporaryDrive drive_;
  ImageKind kind_;
  std::vector<FatPartition> partitions_;
  std::string path_;
  std::string raw_;               // a VHD's disk as a raw file, for mtools
  mutable std::string rawStamp_;  // the VHD file's stamp when raw_ was its disk
  unsigned long long offset_ = 0;
};
