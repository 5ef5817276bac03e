// vorlcmd end to end, on a temporary drive.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "interpreter/messages.h"
#include "support/temporary_drive.h"

using vorlcmd::Message;
using vorlcmd::MessageText;

namespace {

const std::string kCopied = "        1 file(s) copied\r\n";
const std::string kNoneCopied = "        0 file(s) copied\r\n";

class VorlcmdTest : public ::testing::Test {
 protected:
  RunResult Run(const std::string& line, const std::string& folder = "") {
    return RunProgramIn(folder.empty() ? drive.root() : drive.path(folder), drive.root(),
                        VORLCMD_PATH, {"/C", line});
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::recursive_directory_iterator(drive.root()))
      if (entry.path().filename().string().rfind(".vorlcmd-", 0) == 0)
        names.push_back(entry.path());
    return names;
  }
  TemporaryDrive drive;
};

}  // namespace

TEST_F(VorlcmdTest, CopiesWithTheCountLine) {
  drive.write("CFG/bootcfg.003", "FILES=30\r\n");
  drive.write("CONFIG.SYS", "old\r\n");
  RunResult run = Run("copy bootcfg.003 c:\\config.sys", "CFG");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, kCopied);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(drive.read("CONFIG.SYS"), "FILES=30\r\n");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(VorlcmdTest, FailuresAndTheirMessages) {
  drive.write("A.TXT", "a");
  drive.makeFolder("SUB");
  struct Case {
    std::string line;
    std::string error;
    std::string output;
  };
  for (const Case& c : {
           Case{"copy bootcfg.011 c:\\config.sys /a /v", "File not found - BOOTCFG.011\r\n",
                kNoneCopied},
           Case{"copy c:\\nodir\\a.txt b.txt", "Path not found\r\n", ""},
           Case{"copy a.txt c:\\nodir\\b.txt", "Path not found\r\n", ""},
           Case{"copy q:\\a.txt b.txt", MessageText(Message::InvalidDrive) + "\r\n", ""},
           Case{"copy a.txt c:\\A.TXT", "File cannot be copied onto itself\r\n", kNoneCopied},
           Case{"copy a.txt", "File cannot be copied onto itself\r\n", kNoneCopied},
           Case{"copy sub b.txt", "File not found - SUB\r\n", kNoneCopied},
           Case{"del a.txt", "Bad command or file name\r\n", ""},
           Case{"copy a.txt b.txt | more", "Input redirection and pipes are not supported\r\n", ""},
       }) {
    RunResult run = Run(c.line);
    EXPECT_EQ(run.status, 1) << c.line;
    EXPECT_EQ(run.error, c.error) << c.line;
    EXPECT_EQ(run.output, c.output) << c.line;
  }
  EXPECT_EQ(drive.files(), (std::map<std::string, std::string>{{"A.TXT", "a"}}));
}

TEST_F(VorlcmdTest, AsciiSourceStopsAtCtrlZAndAsciiDestinationGetsOne) {
  drive.write("SRC.TXT",
              "keep\x1a"
              "drop");
  struct Case {
    std::string line;
    std::string content;
  };
  for (const Case& c : {
           Case{"copy src.txt out1.txt",
                "keep\x1a"
                "drop"},
           Case{"copy src.txt /a out2.txt", "keep"},
           Case{"copy src.txt out3.txt /a",
                "keep\x1a"
                "drop\x1a"},
           Case{"copy src.txt /a out4.txt /a /v", "keep\x1a"},
           Case{"copy src.txt /a out5.txt /b", "keep"},
       }) {
    RunResult run = Run(c.line);
    EXPECT_EQ(run.status, 0) << c.line;
    std::string name = "OUT" + std::string(1, c.line[c.line.find("out") + 3]) + ".TXT";
    EXPECT_EQ(drive.read(name), c.content) << c.line;  // a new file is named in upper case
  }
}

TEST_F(VorlcmdTest, DestinationFolderOrNoneTakesTheSourceName) {
  drive.write("CFG/winini.002", "[windows]\r\n");
  drive.makeFolder("WINDOWS");
  EXPECT_EQ(Run("copy cfg\\winini.002 c:\\windows").status, 0);
  EXPECT_EQ(drive.read("WINDOWS/WININI.002"), "[windows]\r\n");
  drive.write("CFG/sysini.002", "[boot]\r\n");
  EXPECT_EQ(Run("copy c:\\cfg\\sysini.002", "WINDOWS").status, 0);  // the current directory
  EXPECT_EQ(drive.read("WINDOWS/SYSINI.002"), "[boot]\r\n");
}

TEST_F(VorlcmdTest, ExistingSpellingAndPermissionsAreKept) {
  drive.write("new.ini", "new");
  drive.write("win.ini", "old");
  chmod(drive.path("win.ini").c_str(), 0640);
  EXPECT_EQ(Run("copy NEW.INI WIN.INI").status, 0);
  EXPECT_EQ(drive.read("win.ini"), "new");
  EXPECT_EQ(drive.files(),
            (std::map<std::string, std::string>{{"new.ini", "new"}, {"win.ini", "new"}}));
  struct stat info {};
  stat(drive.path("win.ini").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(VorlcmdTest, ALinkIsReplacedAtItsTarget) {
  drive.write("REAL.INI", "old");
  drive.write("NEW.INI", "new");
  ASSERT_EQ(symlink("REAL.INI", drive.path("LINK.INI").c_str()), 0);
  EXPECT_EQ(Run("copy new.ini link.ini").status, 0);
  EXPECT_EQ(drive.read("REAL.INI"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(drive.path("LINK.INI")));
}

TEST_F(VorlcmdTest, NullRedirectionHidesTheCountLineButNotErrors) {
  drive.write("A.TXT", "a");
  RunResult hidden = Run("copy a.txt b.txt /a /v >nul:");
  EXPECT_EQ(hidden.status, 0);
  EXPECT_EQ(hidden.output, "");
  RunResult failed = Run("copy none.txt b.txt >NUL");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.output, "");
  EXPECT_EQ(failed.error, "File not found - NONE.TXT\r\n");
  EXPECT_EQ(Run("copy a.txt c.txt >log.txt").output, "");
  EXPECT_EQ(drive.read("LOG.TXT"), kCopied);
}

TEST_F(VorlcmdTest, ReadOnlyDestinationIsLeftAsItWas) {
  drive.write("NEW.SYS", "new");
  drive.write("CONFIG.SYS", "old");
  chmod(drive.path("CONFIG.SYS").c_str(), 0444);
  RunResult run = Run("copy new.sys config.sys /a /v");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error, "Access denied - CONFIG.SYS\r\n");
  EXPECT_EQ(run.output, kNoneCopied);
  EXPECT_EQ(drive.read("CONFIG.SYS"), "old");
  drive.makeFolder("RO");
  chmod(drive.path("RO").c_str(), 0555);
  RunResult folder = Run("copy new.sys ro\\x.sys");
  EXPECT_EQ(folder.error, "Access denied - RO\\X.SYS\r\n");
  EXPECT_FALSE(drive.exists("RO/X.SYS"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(VorlcmdTest, WithoutTheCSwitchItSaysHowToCallIt) {
  RunResult run = RunProgramIn(drive.root(), drive.root(), VORLCMD_PATH, {"copy", "a", "b"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.error.find("usage"), std::string::npos);
}
