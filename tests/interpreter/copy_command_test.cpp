/*
 * Runs whole COPY lines against an in-memory drive and checks the exit status, both output texts
 * and the files left behind. A line goes through ParseCommandLine and then CarryOut with a drive
 * table made for that run, so what passes from one run to the next is the content of the drive.
 * Faults, a stop callback and a block counter on the memory drive reach the failure paths and the
 * streaming. The last test repeats the copy modes on a real folder and counts the requests made of
 * the host.
 */
#include "interpreter/copy_command.h"

#include <gtest/gtest.h>

#include <fstream>

#include "interpreter/messages.h"
#include "support/memory_drive.h"
#include "support/same_bytes.h"
#include "support/temporary_drive.h"

using interpreter::Message;
using interpreter::MessageText;

namespace {

// The count lines end in CR LF, and the comparisons include those two bytes.
const std::string kCopied = "        1 file(s) copied\r\n";
const std::string kNoneCopied = "        0 file(s) copied\r\n";
using Files = std::map<std::string, std::string>;

// GoogleTest builds a new fixture for each test, so each starts with an empty drive.
class CopyCommandTest : public ::testing::Test {
 protected:
  // The current directory on C: is CFG, so "a.txt" means CFG/A.TXT and "\a.txt" a file in the
  // root. `stop` is a plain function pointer, so a lambda passed for it may capture nothing.
  interpreter::CommandResult Run(const std::string& line, bool (*stop)() = nullptr) {
    dos::DriveTable drives({{'C', drive}}, 'C', {"CFG"});
    return interpreter::CarryOut(interpreter::ParseCommandLine(line), drives, stop);
  }
  // Shared with the drive table, which is built anew in Run; a test may therefore put another
  // drive here between two runs.
  std::shared_ptr<dos::MemoryDrive> drive = std::make_shared<dos::MemoryDrive>();
};

}  // namespace

TEST_F(CopyCommandTest, CopiesWithTheCountLine) {
  drive->addFile("CFG/bootcfg.003", "FILES=30\r\n");
  drive->addFile("CONFIG.SYS", "old\r\n");
  interpreter::CommandResult run = Run("copy bootcfg.003 c:\\config.sys /a /v");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.standardOutput, kCopied);
  EXPECT_EQ(run.standardError, "");
  // /a stands behind the destination, so the ten bytes of the source are followed by a Ctrl-Z
  // (0x1a).
  EXPECT_TRUE(SameFiles(drive->files(), Files{{"CFG/bootcfg.003", "FILES=30\r\n"},
                                              {"CONFIG.SYS", "FILES=30\r\n\x1a"}}));
}

TEST_F(CopyCommandTest, FailuresAndTheirMessages) {
  drive->addFile("CFG/A.TXT", "a");
  drive->addFolder("CFG/SUB");
  drive->addFile("LOCKED.SYS", "keep", true);
  struct Case {
    std::string line;
    std::string error;
    std::string output;
  };
  // Failures that concern one file print the zero count; those of path, drive, parameters or the
  // command itself print no count. "copy a.txt" without a destination means the current directory,
  // where the source already lies, hence the copy onto itself. Messages give the name as typed but
  // in capitals.
  for (const Case& c : {
           Case{"copy bootcfg.011 c:\\config.sys /a /v", "File not found - BOOTCFG.011\r\n",
                kNoneCopied},
           Case{"copy c:\\nodir\\a.txt b.txt", "Path not found\r\n", ""},
           Case{"copy a.txt c:\\nodir\\b.txt", "Path not found\r\n", ""},
           Case{"copy q:\\a.txt b.txt", MessageText(Message::InvalidDrive) + "\r\n", ""},
           Case{"copy a.txt c:\\CFG\\A.TXT", "File cannot be copied onto itself\r\n", kNoneCopied},
           Case{"copy a.txt", "File cannot be copied onto itself\r\n", kNoneCopied},
           Case{"copy sub b.txt", "File not found - SUB\r\n", kNoneCopied},
           Case{"copy a.txt \\locked.sys", "Access denied - \\LOCKED.SYS\r\n", kNoneCopied},
           Case{"copy a.txt b.txt c.txt", "Too many parameters - C.TXT\r\n", ""},
           Case{"copy", "Required parameter missing\r\n", ""},
           Case{"del a.txt", "Bad command or file name\r\n", ""},
           Case{"copy a.txt b.txt | more", "Input redirection and pipes are not supported\r\n", ""},
       }) {
    interpreter::CommandResult run = Run(c.line);
    EXPECT_EQ(run.exitStatus, 1) << c.line;
    EXPECT_EQ(run.standardError, c.error) << c.line;
    EXPECT_EQ(run.standardOutput, c.output) << c.line;
  }
  // No row may have created B.TXT or touched the locked file, whose content is still "keep".
  EXPECT_TRUE(SameFiles(drive->files(), Files{{"CFG/A.TXT", "a"}, {"LOCKED.SYS", "keep"}}));
}

TEST_F(CopyCommandTest, AsciiSourceStopsAtCtrlZAndAsciiDestinationGetsOne) {
  drive->addFile("CFG/SRC.TXT",
                 "keep\x1a"
                 "drop");
  struct Case {
    std::string line;
    std::string content;
  };
  // The two ends act separately: /a on the source cuts at the first Ctrl-Z and drops it, /a on the
  // destination adds one at the end. So "/a out.txt /a" turns "keep^Zdrop" into "keep" and then
  // "keep^Z", while /a on the destination alone keeps all nine source bytes and adds a tenth.
  // OUT.TXT is replaced by each row.
  for (const Case& c : {
           Case{"copy src.txt out.txt",
                "keep\x1a"
                "drop"},
           Case{"copy src.txt /a out.txt", "keep"},
           Case{"copy /a src.txt out.txt", "keep"},
           Case{"copy src.txt out.txt /a",
                "keep\x1a"
                "drop\x1a"},
           Case{"copy src.txt /a out.txt /a /v", "keep\x1a"},
           Case{"copy src.txt /a out.txt /b", "keep"},
       }) {
    interpreter::CommandResult run = Run(c.line);
    EXPECT_EQ(run.exitStatus, 0) << c.line;
    EXPECT_TRUE(SameBytes(drive->files().at("CFG/OUT.TXT"), c.content)) << c.line;
  }
}

TEST_F(CopyCommandTest, StreamsBlockByBlockAndStopsReadingAtTheFirstCtrlZ) {
  std::string big(1000000, 'x');
  // The Ctrl-Z stands a tenth of the way in, so reading on to the end would show clearly in the
  // block count.
  big[100000] = '\x1a';
  drive->addFile("BIG.TXT", big);
  // The counter runs on over the drive's life, so the copy's own reads are the difference.
  long before = drive->blockReads();
  EXPECT_EQ(Run("copy \\big.txt /a \\ascii.txt /b").exitStatus, 0);
  EXPECT_TRUE(SameBytes(drive->files().at("ASCII.TXT"), big.substr(0, 100000)));
  long asciiReads = drive->blockReads() - before;
  EXPECT_GT(asciiReads, 1);  // never the whole file in one request
  EXPECT_LT(asciiReads, 5);  // nothing read behind the Ctrl-Z's block
  EXPECT_EQ(Run("copy \\big.txt \\binary.txt").exitStatus, 0);
  EXPECT_TRUE(SameBytes(drive->files().at("BINARY.TXT"), big));
}

TEST_F(CopyCommandTest, DestinationFolderOrNoneTakesTheSourceName) {
  drive->addFile("CFG/winini.002", "[windows]\r\n");
  drive->addFolder("WINDOWS");
  // With or without the closing backslash the folder takes the source's name, written in capitals:
  // WININI.002 from winini.002.
  EXPECT_EQ(Run("copy winini.002 c:\\windows").exitStatus, 0);
  EXPECT_EQ(Run("copy winini.002 c:\\windows\\").exitStatus, 0);
  EXPECT_EQ(Run("copy \\cfg\\winini.002 c:").exitStatus, 1);  // the current directory: itself
  EXPECT_TRUE(SameFiles(drive->files(), Files{{"CFG/winini.002", "[windows]\r\n"},
                                              {"WINDOWS/WININI.002", "[windows]\r\n"}}));
}

TEST_F(CopyCommandTest, FailedWritesLeaveTheDestinationAsItWas) {
  struct Case {
    void (*fault)(dos::MemoryDrive&);
    std::string error;
  };
  // Four bytes of space are too few for the eleven of "new content"; the spoilt write is found
  // because the line has /v; the read fault is reported under the source's name, not the
  // destination's.
  for (const Case& c : {
           Case{[](dos::MemoryDrive& d) { d.limitSpace(4); }, "Insufficient disk space\r\n"},
           Case{[](dos::MemoryDrive& d) { d.corruptWrites(); }, "Verify error\r\n"},
           Case{[](dos::MemoryDrive& d) { d.failNextRead(dos::FileError::DeviceFault); },
                "Access denied - NEW.SYS\r\n"},
       }) {
    // A new drive for each case keeps one fault from reaching the next.
    drive = std::make_shared<dos::MemoryDrive>();
    drive->addFile("CFG/NEW.SYS", "new content");
    drive->addFile("CONFIG.SYS", "old");
    // Set after both files are in place, so the fault falls on the copy and not on the
    // preparation.
    c.fault(*drive);
    interpreter::CommandResult run = Run("copy new.sys \\config.sys /v");
    EXPECT_EQ(run.exitStatus, 1) << c.error;
    EXPECT_EQ(run.standardError, c.error);
    EXPECT_EQ(run.standardOutput, kNoneCopied);
    EXPECT_EQ(drive->files().at("CONFIG.SYS"), "old");
  }
}

TEST_F(CopyCommandTest, AStopBetweenBlocksLeavesTheDestinationAsItWas) {
  drive->addFile("CFG/NEW.SYS", std::string(300000, 'n'));
  drive->addFile("CONFIG.SYS", "old");
  // Static, because the lambda must convert to a plain function pointer and so can't capture a
  // local; set to zero again below for a repeated run of the test in one process.
  static int asked;
  asked = 0;
  interpreter::CommandResult run = Run("copy new.sys \\config.sys", [] { return ++asked > 2; });
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.standardOutput, "");
  // The first two questions are answered no, the third yes (3 > 2), and after that yes the copy
  // doesn't ask again.
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(drive->files().at("CONFIG.SYS"), "old");
}

TEST_F(CopyCommandTest, RedirectionIsMadeReadyBeforeTheCopy) {
  drive->addFile("CFG/A.TXT", "a");
  drive->addFolder("CFG/LOGS");
  // In turn: a folder, a device name with text behind its colon, a device other than NUL, a
  // missing folder and an unknown drive.
  for (std::string target : {">logs", ">nul:junk", ">com1:", ">c:\\nodir\\log", ">q:log"}) {
    interpreter::CommandResult run = Run("copy a.txt b.txt " + target);
    EXPECT_EQ(run.exitStatus, 1) << target;
    EXPECT_EQ(run.standardError, "File creation error\r\n") << target;
    EXPECT_EQ(run.standardOutput, "") << target;
  }
  // Neither B.TXT nor a log exists: the copy hadn't begun when the redirection failed.
  EXPECT_TRUE(SameFiles(drive->files(), Files{{"CFG/A.TXT", "a"}}));

  interpreter::CommandResult logged = Run("copy a.txt b.txt >log.txt");
  EXPECT_EQ(logged.exitStatus, 0);
  EXPECT_EQ(logged.standardOutput, "");
  EXPECT_EQ(drive->files().at("CFG/LOG.TXT"), kCopied);
  // The redirection takes standard output alone; the error message still reaches standard error.
  interpreter::CommandResult failed = Run("copy none.txt b.txt >NUL");
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_EQ(failed.standardOutput, "");
  EXPECT_EQ(failed.standardError, "File not found - NONE.TXT\r\n");
}

TEST_F(CopyCommandTest, DevicesAreNeverFiles) {
  drive->addFile("CFG/A.TXT", "a");
  // An extension, a path or a closing colon doesn't turn NUL into a file, and the copy to it
  // counts as done.
  for (std::string line : {"copy a.txt nul", "copy a.txt NUL.TXT",
                           "copy a.txt c:\\cfg\\nul:", "copy a.txt nul /a /v"}) {
    interpreter::CommandResult run = Run(line);
    EXPECT_EQ(run.exitStatus, 0) << line;
    EXPECT_EQ(run.standardOutput, kCopied) << line;
  }
  // NUL reads as an empty file, so the plain copy has no bytes and the one with /a has just its
  // Ctrl-Z.
  EXPECT_EQ(Run("copy nul empty.txt").exitStatus, 0);
  EXPECT_EQ(Run("copy nul: ascii.txt /a").exitStatus, 0);
  EXPECT_TRUE(SameFiles(
      drive->files(), Files{{"CFG/A.TXT", "a"}, {"CFG/ASCII.TXT", "\x1a"}, {"CFG/EMPTY.TXT", ""}}));
  struct Case {
    std::string line, device;
  };
  // Devices other than NUL are refused as source and as destination, and the message gives the
  // bare name: "c:\cfg\lpt3" becomes LPT3.
  for (const Case& c : {Case{"copy con x.txt", "CON"}, Case{"copy a.txt prn", "PRN"},
                        Case{"copy a.txt aux.txt", "AUX"}, Case{"copy a.txt c:\\cfg\\lpt3", "LPT3"},
                        Case{"copy a.txt com4:", "COM4"}, Case{"copy kybd: x.txt", "KYBD"}}) {
    interpreter::CommandResult run = Run(c.line);
    EXPECT_EQ(run.exitStatus, 1) << c.line;
    EXPECT_EQ(run.standardError, MessageText(Message::DeviceRefused, c.device) + "\r\n") << c.line;
    EXPECT_EQ(run.standardOutput, kNoneCopied) << c.line;
  }
  EXPECT_EQ(drive->files().size(), 3u);
}

namespace {

// Read and write requests this process has made of the host so far.
long HostRequests() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0, requests = 0;
  // Each line of the file is a key with its colon, then a number; syscr and syscw count read and
  // write calls whatever their size.
  while (io >> key >> value)
    if (key == "syscr:" || key == "syscw:") requests += value;
  return requests;
}

}  // namespace

// On a folder drive: every mode gives its content, and the host is asked for blocks (or copies
// by itself), never for single characters.
TEST(CopyOnAFolderTest, EveryModeCopiesInBlocks) {
  ASSERT_GE(HostRequests(), 0);
  TemporaryDrive folder;
  std::string big(3 * 1024 * 1024, 'x');
  big[1024 * 1024] = '\x1a';
  folder.write("BIG.DAT", big);
  dos::DriveTable drives({{'C', folder.root()}}, folder.root());
  struct Case {
    std::string line, content;
  };
  for (const Case& c : {
           Case{"copy big.dat out.dat /b", big},
           Case{"copy big.dat out.dat /a /v", big + "\x1a"},
           Case{"copy big.dat /a out.dat /b /v", big.substr(0, 1024 * 1024)},
           Case{"copy big.dat /a out.dat /a", big.substr(0, 1024 * 1024) + "\x1a"},
       }) {
    long before = HostRequests();
    interpreter::CommandResult run =
        interpreter::CarryOut(interpreter::ParseCommandLine(c.line), drives);
    // Taken before OUT.DAT is read back, which would add requests of the test's own.
    long requests = HostRequests() - before;
    EXPECT_EQ(run.exitStatus, 0) << c.line << run.standardError;
    EXPECT_TRUE(SameBytes(folder.read("OUT.DAT"), c.content)) << c.line;
    // Three requests for each 512 bytes of the source: 3 * 3145728 / 512 = 18432. Going character
    // by character would take over a million even for the rows that stop at the Ctrl-Z.
    EXPECT_LE(requests, static_cast<long>(3 * big.size() / 512)) << c.line;
  }
}
