#include "platform/textfile.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "dos/drives.h"
#include "platform/run_context.h"
#include "support/expect_ending.h"
#include "support/fake_console_host.h"
#include "support/memory_drive.h"
#include "support/temporary_drive.h"

using namespace platform;
using namespace terminal;
using namespace process;

namespace {

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTestConsole(context, host, 25, 80, true, true);
    context.drives = dos::DriveTable({{'C', drive}}, 'C');
  }
  void TearDown() override { CloseAllFiles(context); }

  // Opens a file holding `bytes` on channel 1.
  void Open(const std::string& bytes) {
    CloseFile(context, 1);
    drive->addFile("T.TXT", bytes);
    OpenForReading(context, "T.TXT", 1);
  }
  std::vector<std::string> AllLines() {
    std::vector<std::string> lines;
    while (!AtEndOfFile(context, 1)) lines.push_back(ReadTextLine(context, 1));
    return lines;
  }

  platform::RunContext context;
  FakeConsoleHost host;
  std::shared_ptr<dos::MemoryDrive> drive = std::make_shared<dos::MemoryDrive>();
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(TextFileTest, LineRules) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  for (const Case& c : {
           Case{"a\rb\r\n", {"a", "b"}},
           Case{"a\nb\r\n", {"a\nb"}},
           Case{"a\n\rb\r\n", {"a\n\rb"}},
           Case{"a\r\r\n", {"a", ""}},
           Case{"ab\x1a"
                "cd\r\n",
                {"ab"}},
           Case{std::string("a\0b\r\n", 5), {"ab"}},
           Case{"last", {"last"}},
           Case{"one\ntwo\nthree\n", {"one\ntwo\nthree\n"}},
           Case{"", {}},
           Case{" , \"q\" \t\r\n", {" , \"q\" \t"}},
       }) {
    Open(c.bytes);
    EXPECT_EQ(AllLines(), c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST_F(TextFileTest, ItemRules) {
  struct Case {
    std::string bytes;
    std::string item;
    std::string rest;  // the line that the next read gives
  };
  for (const Case& c : {
           Case{"  rem Network, more\r\n", "rem Network", " more"},
           Case{"\"a, b\" c\r\n", "a, b", "c"},
           Case{"\r\nnext\r\n", "", "next"},
           Case{"    \r\nnext\r\n", "", "next"},
           Case{"\tREM Games\r\n", "REM Games", ""},
           Case{"REM x\t   \r\n", "REM x\t", ""},
           Case{"\"  spaced\"\r\nnext", "  spaced", "next"},
           Case{"a\nb\r\nc", "ab", "c"},
           Case{"a\n\rb\rc", "ab", "c"},
           Case{"  \"quoted inside\" tail,x", "quoted inside", "tail,x"},
           Case{"x \"quoted after\"\r\n", "x \"quoted after\"", ""},
           Case{"\t\"open quote\r\n", "open quote", ""},
       }) {
    Open(c.bytes);
    EXPECT_EQ(ReadTextItem(context, 1), c.item) << testing::PrintToString(c.bytes);
    std::string rest = AtEndOfFile(context, 1) ? "" : ReadTextLine(context, 1);
    EXPECT_EQ(rest, c.rest) << testing::PrintToString(c.bytes);
  }
}

TEST_F(TextFileTest, EndOfDataFailsWith62) {
  for (const char* bytes : {"", "   ",
                            "\x1a"
                            "REM x"}) {
    Open(bytes);
    EXPECT_EQ(EndingStatusOf([&] { ReadTextItem(context, 1); }), 62) << bytes;
  }
  Open("");
  EXPECT_TRUE(AtEndOfFile(context, 1));
  EXPECT_EQ(EndingStatusOf([&] { ReadTextLine(context, 1); }), 62);
  Open(
      "ab\x1a"
      "cd");
  EXPECT_EQ(ReadTextLine(context, 1), "ab");
  EXPECT_TRUE(AtEndOfFile(context, 1));
  EXPECT_TRUE(AtEndOfFile(context, 1));
}

TEST_F(TextFileTest, LongLinesFailWith5) {
  Open(std::string(32766, 'x') + "\r\n");
  EXPECT_EQ(ReadTextLine(context, 1).size(), 32766u);
  Open(std::string(32767, 'x') + "\r\n");
  EXPECT_EQ(EndingStatusOf([&] { ReadTextLine(context, 1); }), 5);
  Open(std::string(40000, 'x'));
  EXPECT_EQ(EndingStatusOf([&] { ReadTextItem(context, 1); }), 5);
  Open("short\r\n" + std::string(32767, 'x') + "\r\n");  // a long line already in the buffer
  EXPECT_EQ(ReadTextLine(context, 1), "short");
  EXPECT_EQ(EndingStatusOf([&] { ReadTextLine(context, 1); }), 5);
}

// Counted where the reader meets the drive: whatever the reader buffers, never one request of
// the drive per character, and at most one per 512 bytes.
TEST_F(TextFileTest, ReadsInBlocksNeverOneRequestPerCharacter) {
  std::string content;
  while (content.size() < 200000) content += "line of text\r\n";
  Open(content);
  long blocksBefore = drive->blockReads();
  std::size_t lines = AllLines().size();
  EXPECT_EQ(lines, content.size() / 14);
  long blocks = drive->blockReads() - blocksBefore;
  EXPECT_GE(blocks, 1);
  EXPECT_LE(blocks, static_cast<long>(content.size() / 512 + 2));
}

// For each line that begins with `prefix`, the line after it: ReadWorkingDir's search, once
// with whole lines and once passing over them.
std::vector<std::string> LinesAfter(RunContext& context, const std::string& prefix, bool skipping) {
  std::vector<std::string> after;
  for (;;) {
    if (skipping) {
      if (!SkipToLineBeginningWith(context, prefix, 1)) break;
    } else {
      if (AtEndOfFile(context, 1)) break;
      if (!BeginsWith(ReadTextLine(context, 1), prefix)) continue;
    }
    after.push_back(AtEndOfFile(context, 1) ? "(end)" : ReadTextLine(context, 1));
  }
  return after;
}

TEST_F(TextFileTest, PassingOverLinesKeepsTheLineRules) {
  std::string plain;  // CR LF lines past several 64-byte steps and a buffer's end
  for (int i = 0; plain.size() < 150000; ++i) plain += "Key" + std::to_string(i) + "=value\r\n";
  struct Case {
    std::string bytes;
    Lines after;
  };
  for (const Case& c : {
           Case{"[System]\r\nWorkingDir=x\r\n", {"WorkingDir=x"}},
           Case{"a\n[System]\r\nb\r\n", {}},                  // an LF doesn't end a line
           Case{"a\r[System]\rb\r\n", {"b"}},                 // a lone CR does
           Case{"a\n\r[System]\r\nb\r\n", {}},                // CR after LF: the same line
           Case{std::string("\0[Sys\0tem\r\nk", 12), {"k"}},  // NUL is dropped
           Case{"[Sys\x1atem]\r\nk\r\n", {}},                 // Ctrl-Z ends the data
           Case{"[System]", {"(end)"}},
           Case{"a\r\n\r[System]\r\nk\r\n", {"k"}},        // a CR alone is a line
           Case{"a\n\r\n[System]\r\nk\r\n", {}},           // its LF stays in the line
           Case{"a\r\n\r\n[System]\r\nk\r\n", {"k"}},      // an empty line before
           Case{"a=[System]\r\n[System\r\nk\r\n", {"k"}},  // "[" inside a line
           Case{"a\r\n\n[System]\r\nk\r\n", {}},           // an LF after CR LF begins it
           Case{"[Syst\r\n[System\r\n[System\r\nk\r\n", {"[System"}},
           Case{plain + "[System]\r\nk\r\n" + plain, {"k"}},
           Case{plain.substr(0, 65530) + "\r\n[System]\r\nk\r\n", {"k"}},
           Case{plain + "[Sys\r\n" + plain + "\r\n[System]\n\r\n", {"(end)"}},
       }) {
    // Alone, and amid plain lines, where the reader passes over 64 bytes at a time.
    std::string filler = plain.substr(0, plain.find("Key40="));
    std::vector<std::string> variants{c.bytes, filler + c.bytes};
    if (c.after.empty() || c.after.back() != "(end)")
      variants.push_back(filler + c.bytes + "\r\n" + filler);
    for (const std::string& bytes : variants) {
      Open(bytes);
      EXPECT_EQ(LinesAfter(context, "[System", true), c.after)
          << testing::PrintToString(c.bytes.substr(0, 40));
      Open(bytes);
      EXPECT_EQ(LinesAfter(context, "[System", false), c.after)
          << testing::PrintToString(c.bytes.substr(0, 40));
    }
  }
  // A match at every place within a 64-byte step, also one with a NUL inside it.
  std::string filler = plain.substr(0, plain.find("Key40="));
  for (std::size_t offset = 0; offset < 70; ++offset) {
    for (std::string header : {std::string("[System"), std::string("[Sys\0tem", 8)}) {
      std::string key = "k" + std::to_string(offset);
      Open("a\r\n" + filler + std::string(offset, 'y') + "\r\n" + header + "\r\n" + key + "\r\n" +
           filler);
      EXPECT_EQ(LinesAfter(context, "[System", true), Lines{key}) << offset;
    }
  }
}

TEST_F(TextFileTest, PassingOverALongLineFailsWith5) {
  for (std::size_t length : {32766u, 32767u, 70000u}) {
    Open(std::string(200, 'a') + "\r\n" + std::string(length, 'x') + "\r\n[System\r\nk\r\n" +
         std::string(200, 'z') + "\r\n");
    if (length < 32767)
      EXPECT_EQ(LinesAfter(context, "[System", true), Lines{"k"});
    else
      EXPECT_EQ(EndingStatusOf([&] { SkipToLineBeginningWith(context, "[System", 1); }), 5)
          << length;
  }
  Open(std::string(40000, '\0') + "[System\r\nk");  // NULs are dropped, so no line too long
  EXPECT_EQ(LinesAfter(context, "[System", true), Lines{"k"});
}

// Two runs share nothing: a channel open in one is free in the other, and one's host lines are
// written at its own end alone.
TEST_F(TextFileTest, TwoRunsShareNoState) {
  drive->addFile("T.TXT", "a\r\n");
  OpenForReading(context, "T.TXT", 1);
  AddHostLine(context, "said in the first run");
  RunContext other;
  FakeConsoleHost otherHost;
  StartTestConsole(other, otherHost, 25, 80, true, true);
  other.drives = dos::DriveTable({{'C', drive}}, 'C');
  EXPECT_EQ(EndingStatusOf([&] { ReadTextLine(other, 1); }), kBadFileNameOrNumber);
  OpenForReading(other, "T.TXT", 1);
  EXPECT_EQ(EndingStatusOf([&] { EndProgram(other); }), 0);
  EXPECT_EQ(otherHost.standardError, "");
  EXPECT_EQ(ReadTextLine(context, 1), "a");
  EXPECT_EQ(EndingStatusOf([&] { EndProgram(context); }), 0);
  EXPECT_EQ(host.standardError, "vorlset: said in the first run\n");
}

TEST_F(TextFileTest, ChannelsAndOpenFailures) {
  drive->addFile("DIR/FILE.TXT", "x");
  struct Case {
    std::string name;
    long channel;
    int failure;
  };
  for (const Case& c : {
           Case{"", 1, 52},
           Case{"DIR\\FILE.TXT", 0, 52},
           Case{"DIR\\FILE.TXT", 256, 52},
           Case{"DIR\\NONE.TXT", 1, 53},
           Case{"NODIR\\FILE.TXT", 1, 76},
           Case{"Q:\\FILE.TXT", 1, 68},
           Case{"Q:FILE.TXT", 1, 68},
           Case{"LPT1:", 1, 68},
           Case{"CON", 1, 68},
           Case{"dir\\com3.txt", 1, 68},
           Case{"dir\\*.txt", 1, 64},
           Case{"DIR", 1, 75},
       }) {
    EXPECT_EQ(EndingStatusOf([&] { OpenForReading(context, c.name, c.channel); }), c.failure)
        << c.name;
  }
  drive->failNextLookup(dos::FileError::NoFreeHandle);  // no handle left to open a folder
  EXPECT_EQ(EndingStatusOf([&] { OpenForReading(context, "DIR\\FILE.TXT", 1); }), 53);
  OpenForReading(context, "nul.ini", 1);  // the null device reads as an empty file
  EXPECT_TRUE(AtEndOfFile(context, 1));
  CloseFile(context, 1);
  OpenForReading(context, "dir\\file.txt", 1);
  EXPECT_EQ(EndingStatusOf([&] { OpenForReading(context, "DIR\\FILE.TXT", 1); }), 55);
  CloseAllFiles(context);
  for (const std::function<void()>& read : std::initializer_list<std::function<void()>>{
           [&] { AtEndOfFile(context, 2); }, [&] { ReadTextLine(context, 2); },
           [&] { ReadTextItem(context, 2); }})
    EXPECT_EQ(EndingStatusOf(read), 52);
  CloseFile(context, 2);  // not open: nothing happens
}

// On a folder drive, what only the host shows.
class TextFileOnAFolderTest : public TextFileTest {
 protected:
  void SetUp() override {
    StartTestConsole(context, host, 25, 80, true, true);
    context.drives = folder.asDriveC();
  }
  TemporaryDrive folder;
  TemporaryDrive outside;
};

// How many read requests this process has made of the host so far.
long HostReadRequests() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

// Counted at the host: the folder drive passes the reader's blocks on as large reads.
TEST_F(TextFileOnAFolderTest, TheHostIsAskedForBlocksNeverForCharacters) {
  ASSERT_GE(HostReadRequests(), 0) << "no /proc/self/io";
  std::string content;
  while (content.size() < 1000000) content += "Key=a value of some length\r\n";
  folder.write("BIG.INI", content + "[System\r\n");
  OpenForReading(context, "BIG.INI", 1);
  long before = HostReadRequests();
  EXPECT_TRUE(SkipToLineBeginningWith(context, "[System", 1));
  EXPECT_TRUE(AtEndOfFile(context, 1));
  CloseFile(context, 1);
  OpenForReading(context, "BIG.INI", 1);
  while (!AtEndOfFile(context, 1)) ReadTextLine(context, 1);
  CloseFile(context, 1);
  long requests = HostReadRequests() - before - 1;  // one of them read /proc/self/io
  EXPECT_GE(requests, 2);
  EXPECT_LE(requests, static_cast<long>(2 * (content.size() / 512 + 2)));
}

// Root may read every file, so the open runs in a child that first gives up root.
TEST_F(TextFileOnAFolderTest, RefusedAccessFailsWith75) {
  folder.write("LOCKED.TXT", "x");
  chmod(folder.path("LOCKED.TXT").c_str(), 0);
  chmod(folder.root().c_str(), 0755);  // the unprivileged child must reach the file
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
                           setuid(kNobody) != 0 || setuid(0) == 0))
      _exit(200);
    _exit(EndingStatusOf([&] { OpenForReading(context, "LOCKED.TXT", 1); }));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 200) << "the child could not give up root";
  EXPECT_EQ(WEXITSTATUS(status), 75);
}

TEST_F(TextFileOnAFolderTest, ALinkOutOfTheDrivesIsAFileThatIsNotThere) {
  outside.write("SECRET.TXT", "secret");
  folder.write("REAL.TXT", "real");
  struct Case {
    std::string link, target, name;
    int failure;  // 0: opens and reads "real"
  };
  for (const Case& c : {
           Case{"OUT.LNK", outside.path("SECRET.TXT"), "OUT.LNK", 53},
           Case{"DANGLE.LNK", outside.path("NONE.TXT"), "DANGLE.LNK", 53},
           Case{"DIROUT", outside.root(), "DIROUT\\SECRET.TXT", 53},
           Case{"IN.LNK", "REAL.TXT", "IN.LNK", 0},
           Case{"CHAIN.LNK", "IN.LNK", "CHAIN.LNK", 0},
           Case{"DIRIN", ".", "DIRIN\\REAL.TXT", 0},
       }) {
    ASSERT_EQ(symlink(c.target.c_str(), folder.path(c.link).c_str()), 0);
    std::string name = c.name;
    if (c.failure != 0) {
      EXPECT_EQ(EndingStatusOf([&] { OpenForReading(context, name, 1); }), c.failure) << name;
      continue;
    }
    OpenForReading(context, name, 1);
    EXPECT_EQ(ReadTextLine(context, 1), "real") << name;
    CloseFile(context, 1);
  }
}
