/*
 * Builds FAT disk images with outside command-line tools, then puts, reads, lists and checks files
 * in them, so that a test can hold the drive code against other implementations. Both constructors
 * size the image file, format it with mkfs.fat and keep in offset_ the byte where the selected
 * file system starts. The mtools calls take the image's name from image(), which for a VHD first
 * sees that the raw copy is current. A method that changed that copy calls rawChanged()
 * afterwards, which builds the VHD again from it. rawStamp_ links the two files: while the VHD
 * still has that stamp, the raw copy is used as it is.
 */
#include "dos/fat_image_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dos/intent_record.h"
#include "support/null_ended.h"

namespace {

constexpr unsigned long long kPartitionStart = 2048;  // sectors

std::string ReadAll(int handle) {
  std::string out;
  char buffer[4096];
  ssize_t got;
  while ((got = read(handle, buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(got));
  return out;
}

// Which file it is, its size and times of change: another when anything wrote it.
std::string FileStamp(const std::string& path) {
  struct stat info {};
  // No file gives the empty stamp, which is also what rawStamp_ starts with.
  if (stat(path.c_str(), &info) != 0) return "";
  // The inode tells of a file put in the place of another. The change time moves even when a
  // program sets the modification time back.
  return std::to_string(info.st_ino) + "." + std::to_string(info.st_size) + "." +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + "." +
         std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
}

// qemu-img's name of a VHD that it reads without taking a lock: a run may hold ours.
std::string QemuUnlocked(const std::string& path) {
  // The path goes in as it is, so it must hold no comma, which would start another option.
  return "driver=vpc,file.driver=file,file.locking=off,file.filename=" + path;
}

}  // namespace

// Output and error text arrive in one string, in the order written. The status is the tool's exit
// code, 127 when it could not be started, or -1 when a signal ended it.
ToolResult RunTool(const std::string& home, const std::vector<std::string>& command) {
  int output[2];
  if (pipe(output) != 0) throw std::runtime_error("no pipe");
  pid_t child = fork();
  if (child == 0) {
    dup2(output[1], 1);
    dup2(output[1], 2);
    close(output[0]);
    close(output[1]);
    // A tool that asks a question reads end of file here instead of waiting at the terminal.
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    // This list replaces the caller's environment. LC_ALL=C keeps the tools' messages
    // untranslated, and MTOOLSRC names the file that the constructors write.
    std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + home,
                                            "MTOOLSRC=" + home + "/mtoolsrc", "LC_ALL=C"};
    std::vector<char*> argv = NullEnded(command), envp = NullEnded(environment);
    execvpe(argv[0], argv.data(), envp.data());
    // Reached only when the exec failed. _exit leaves out the exit handlers and stdio buffers that
    // the child inherited from the test process.
    _exit(127);
  }
  // While the parent holds this end open, ReadAll would wait for an end of file that can't come.
  close(output[1]);
  ToolResult result;
  // Read to the end before waiting: a tool that writes more than the pipe holds blocks until
  // someone reads, and waitpid would then wait forever.
  result.output = ReadAll(output[0]);
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Runs a tool that must succeed and throws with its output otherwise. With `input`, the words are
// joined by blanks and given to sh with a redirection, unquoted, so none of them may hold a blank
// or a character special to the shell.
void FatImage::run(const std::vector<std::string>& command, const std::string& input) const {
  std::string line;
  for (const std::string& part : command) line += part + " ";
  ToolResult result;
  if (input.empty()) {
    result = RunTool(drive_.root(), command);
  } else {
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // tool opens it.
    std::ofstream(drive_.path("input")) << input;
    result = RunTool(drive_.root(), {"sh", "-c", line + "< " + drive_.path("input")});
  }
  if (result.status != 0) throw std::runtime_error(line + "failed: " + result.output);
}

// `partitions` must not be empty, as the first is selected at the end, and its numbers and start
// sectors must agree with what `table` makes sfdisk lay out.
FatImage::FatImage(const std::string& table, const std::vector<FatPartition>& partitions)
    : partitions_(partitions) {
  std::ofstream(drive_.path("mtoolsrc")) << "mtools_skip_check=1\n";
  path_ = drive_.path("disk.img");
  // The furthest end counts, whatever the order of the list. One partition of 8192 KiB at sector
  // 2048 ends at byte 1048576 + 8388608 = 9437184, and the extra MiB makes the file 10485760 bytes
  // long.
  unsigned long long end = 0;
  for (const FatPartition& p : partitions)
    end = std::max(end, p.startSector * 512 + p.sizeKiB * 1024ull);
  run({"truncate", "-s", std::to_string(end + 1024 * 1024), path_});
  run({"sfdisk", "-q", path_}, table);
  for (const FatPartition& p : partitions)
    run({"mkfs.fat", "-F", std::to_string(p.fatBits), "-s", "1",
         "--offset=" + std::to_string(p.startSector), path_, std::to_string(p.sizeKiB)});
  select(partitions.front().number);
}

// Sets kind_ and offset_ together, since the other methods read both. An unknown number throws
// before either changes. The new kind_ has no VHD, so path_ itself is the disk.
void FatImage::select(int number) {
  for (const FatPartition& p : partitions_)
    if (p.number == number) {
      kind_ = {"Partition", p.fatBits, p.number, p.sizeKiB};
      offset_ = p.startSector * 512;
      return;
    }
  throw std::runtime_error("no such partition");
}

// The folder is removed before the copy as well as after it, so that nothing left by an earlier
// call is in mcopy's way.
std::string FatImage::readAllProblems() const {
  std::string out = drive_.path("everything");
  RunTool(drive_.root(), {"rm", "-rf", out});
  ToolResult result = RunTool(drive_.root(), {"mcopy", "-s", "-n", "-i", image(), "::", out});
  RunTool(drive_.root(), {"rm", "-rf", out});
  return result.status == 0 ? "" : result.output;
}

FatImage::FatImage(const ImageKind& kind) : kind_(kind) {
  std::ofstream(drive_.path("mtoolsrc")) << "mtools_skip_check=1\n";
  // With a VHD, this first file is only the raw disk that makeVhd() converts; path_ moves on to
  // the VHD at the end.
  path_ = drive_.path(kind.vhd == Vhd::None ? "disk.img" : "disk.raw");
  std::vector<std::string> format = {"mkfs.fat", "-F", std::to_string(kind.fatBits)};
  if (kind.clusterSectors) format.insert(format.end(), {"-s", std::to_string(kind.clusterSectors)});
  unsigned long long sectors = kind.sizeKiB * 2ull;
  if (kind.partition == 0) {
    run({"truncate", "-s", std::to_string(kind.sizeKiB) + "K", path_});
    format.push_back(path_);
  } else {
    // Partitions before the FAT one: small Linux ones, so "the first FAT partition" is tested.
    std::string table = "label: dos\n";
    // Each partition before the FAT one takes 2048 sectors. For partition 3 they start at 2048 and
    // 4096, the FAT one starts at 6144, and offset_ is 3145728.
    unsigned long long start = kPartitionStart;
    for (int number = 1; number < kind.partition; ++number, start += 2048)
      table += "start=" + std::to_string(start) + ", size=2048, type=83\n";
    offset_ = start * 512;
    // The type byte follows the FAT width: c for FAT32, 6 for FAT16 and 1 for FAT12.
    table += "start=" + std::to_string(start) + ", size=" + std::to_string(sectors) + ", type=" +
             (kind.fatBits == 32   ? "c"
              : kind.fatBits == 16 ? "6"
                                   : "1") +
             "\n";
    run({"truncate", "-s", std::to_string(offset_ + sectors * 512 + 1024 * 1024), path_});
    run({"sfdisk", "-q", path_}, table);
    format.insert(format.end(), {"--offset=" + std::to_string(start), path_});
  }
  // mkfs.fat takes the size in KiB as its last argument, after the image's name. Without it a
  // partition's file system would run on into the spare MiB behind it.
  format.push_back(std::to_string(kind.sizeKiB));
  run(format);
  if (kind.fixedVhd) {
    // A fixed VHD's footer: the cookie, (at 60) the disk type 2, big-endian, and (at 64) the
    // one's complement of the sum of its other bytes.
    std::string footer(512, '\0');
    footer.replace(0, 8, "conectix");
    footer[63] = 2;
    // Summed while the four checksum bytes are still zero. The cookie's letters add up to 861 and
    // the disk type makes it 863, or 0x35F, whose complement 0xFFFFFCA0 is stored as FF FF FC A0.
    unsigned sum = 0;
    for (char c : footer) sum += static_cast<unsigned char>(c);
    for (int i = 0; i < 4; ++i) footer[64 + i] = static_cast<char>(~sum >> (24 - 8 * i) & 0xFF);
    std::ofstream(path_, std::ios::binary | std::ios::app) << footer;
  }
  if (kind.vhd != Vhd::None) {
    raw_ = path_;
    path_ = drive_.path("disk.vhd");
    makeVhd();
  }
}

ToolResult RunVhdTool(const std::string& home, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"/usr/bin/python3",
                                      std::string(SOURCE_DIR) + "/tests/dos/vhd_tool.py"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunTool(home, command);
}

// Converts raw_ into the VHD, or into the parent when a child is wanted, and then makes the child.
// The stamp is taken last, when path_ has its final bytes, so the next image() uses raw_ without
// converting back.
void FatImage::makeVhd() const {
  std::string target = kind_.vhd == Vhd::Differencing ? parentPath() : path_;
  run({"qemu-img", "convert", "-f", "raw", "-O", "vpc", "-o", "subformat=dynamic", raw_, target});
  if (kind_.vhd == Vhd::Differencing) {
    ToolResult made = RunVhdTool(drive_.root(), {"child", parentPath(), path_});
    if (made.status != 0) throw std::runtime_error("vhd_tool.py child failed: " + made.output);
  }
  rawStamp_ = FileStamp(path_);
}

std::string FatImage::diskBytes() const {
  // Called only to bring raw_ up to date; the name it returns is not needed.
  if (kind_.vhd != Vhd::None) image();
  std::ifstream in(kind_.vhd == Vhd::None ? path_ : raw_, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string FatImage::vhdProblems() const {
  ToolResult check = RunVhdTool(drive_.root(), {"check", path_});
  if (check.status != 0) return "vhd_tool.py check: " + check.output;
  std::string byQemu = drive_.path("qemu.raw"), byLibvhdi = drive_.path("libvhdi.raw");
  // For a differencing VHD qemu-img is given the parent alone, while libvhdi reads the child with
  // its parent. The two results are therefore compared only for a dynamic one.
  ToolResult qemu =
      RunTool(drive_.root(), {"qemu-img", "convert", "--image-opts",
                              QemuUnlocked(kind_.vhd == Vhd::Differencing ? parentPath() : path_),
                              "-O", "raw", byQemu});
  std::vector<std::string> read = {"read", path_, byLibvhdi};
  if (kind_.vhd == Vhd::Differencing) read.push_back(parentPath());
  ToolResult libvhdi = RunVhdTool(drive_.root(), read);
  if (qemu.status != 0 || libvhdi.status != 0)
    return "qemu-img: " + qemu.output + " libvhdi: " + libvhdi.output;
  if (kind_.vhd == Vhd::Dynamic &&
      RunTool(drive_.root(), {"cmp", "-s", byQemu, byLibvhdi}).status != 0)
    return "qemu-img and libvhdi read different disks";
  return "";
}

std::string FatImage::recordPath() const {
  return dos::IntentRecordPath(path_, kind_.partition);
}

// Partition 3 gives "disk.img:3" after the folder's path. Partition 1 and a whole-file image give
// the bare path, which leaves the choice of partition to the drive.
std::string FatImage::driveValue() const {
  return kind_.partition > 1 ? path_ + ":" + std::to_string(kind_.partition) : path_;
}

// A file system at sector 2048 is named with "@@1048576" after the file, the form in which mtools
// takes a byte offset. For a VHD the file is raw_, so changes made under this name reach the VHD
// only through rawChanged().
std::string FatImage::image() const {
  std::string file = kind_.vhd == Vhd::None ? path_ : raw_;
  if (kind_.vhd != Vhd::None && FileStamp(path_) == rawStamp_) {
    // the raw copy is the VHD's disk still
  } else if (kind_.vhd == Vhd::Dynamic) {
    run({"qemu-img", "convert", "--image-opts", QemuUnlocked(path_), "-O", "raw", raw_});
  } else if (kind_.vhd == Vhd::Differencing) {
    ToolResult read = RunVhdTool(drive_.root(), {"read", path_, raw_, parentPath()});
    if (read.status != 0) throw std::runtime_error("vhd_tool.py read failed: " + read.output);
  }
  rawStamp_ = FileStamp(path_);
  return offset_ ? file + "@@" + std::to_string(offset_) : file;
}

// A differencing VHD gets a new parent holding it all, and a new empty child.
void FatImage::rawChanged() const {
  if (kind_.vhd != Vhd::None) makeVhd();
}

void FatImage::put(const std::string& dosPath, const std::string& content) const {
  std::size_t slash = dosPath.find_last_of('/');
  // Comes before image() below, because it may rebuild the VHD itself.
  if (slash != std::string::npos) makeFolder(dosPath.substr(0, slash));
  std::string source = drive_.path("content");
  std::ofstream(source, std::ios::binary) << content;
  ToolResult result =
      RunTool(drive_.root(), {"mcopy", "-o", "-i", image(), source, "::" + dosPath});
  if (result.status != 0) throw std::runtime_error("mcopy failed: " + result.output);
  rawChanged();
}

void FatImage::makeFolder(const std::string& dosPath) const {
  std::string sofar, name = image();
  std::istringstream parts(dosPath);
  for (std::string part; std::getline(parts, part, '/');) {
    sofar += (sofar.empty() ? "" : "/") + part;
    // The path grows part by part: "A/B/C" makes A, A/B and A/B/C. The status is ignored, as a
    // folder that exists already makes mmd fail or skip.
    RunTool(drive_.root(), {"mmd", "-D", "s", "-i", name, "::" + sofar});
  }
  rawChanged();
}

void FatImage::erase(const std::string& dosPath) const {
  run({"mdel", "-i", image(), "::" + dosPath});
  rawChanged();
}

std::string FatImage::list() const {
  return RunTool(drive_.root(), {"mdir", "-/", "-b", "-i", image(), "::"}).output;
}

void FatImage::setReadOnly(const std::string& dosPath) const {
  RunTool(drive_.root(), {"mattrib", "-i", image(), "+r", "::" + dosPath});
  rawChanged();
}

// A failure comes back as text that starts with "(mtype failed", which callers look for to tell an
// absent file from an empty one.
std::string FatImage::type(const std::string& dosPath) const {
  ToolResult result = RunTool(drive_.root(), {"mtype", "-i", image(), "::" + dosPath});
  return result.status == 0 ? result.output : "(mtype failed: " + result.output + ")";
}

std::string FatImage::fsckProblems() const {
  std::string copy = drive_.path("checked.img");
  std::string all = diskBytes();
  // The file system is cut out into a file of its own, starting at offset_, so that fsck.fat finds
  // the boot sector at byte 0.
  std::ofstream(copy, std::ios::binary) << all.substr(offset_, kind_.sizeKiB * 1024ull);
  ToolResult result = RunTool(drive_.root(), {"fsck.fat", "-n", copy});
  unlink(copy.c_str());
  return result.status == 0 ? "" : result.output;
}

std::string FatImage::bytes() const {
  std::ifstream in(path_, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Writes path_ alone. With a VHD raw_ is then out of date, and the changed stamp makes the next
// image() read the VHD again.
void FatImage::setBytes(const std::string& bytes) const {
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
}

dos::ReplaceOutcome ReplaceWhole(const dos::Drive& drive, const dos::DrivePath& path,
                                 const std::string& content) {
  dos::BeginResult begun = drive.beginReplace(path);
  if (!begun.value) return begun.code;
  dos::ReplaceOutcome outcome =
      begun.value->write(reinterpret_cast<const unsigned char*>(content.data()), content.size());
  return outcome == dos::ReplaceOutcome::Done ? begun.value->commit(false).code : outcome;
}

std::string Pattern(std::size_t size, char seed) {
  std::string text;
  // Whole lines are added until there are enough, and the last is cut. Size 10 with seed 'a' makes
  // two lines of 9 bytes and keeps "line a0\r\nl".
  for (std::size_t i = 0; text.size() < size; ++i)
    text += std::string("line ") + seed + std::to_string(i) + "\r\n";
  text.resize(size);
  return text;
}
