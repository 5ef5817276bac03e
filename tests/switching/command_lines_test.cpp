// The command lines of each configuration and of the settings file's working directory, as the
// interpreter receives them.

#include <gtest/gtest.h>

#include "support/configuration_files.h"
#include "switching/expected_commands.h"

namespace {

class CommandLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { Settings("[System]\r\nWorkingDir=C:\\CFG\r\n"); }
  void Settings(const std::string& content) { drive.write("WINDOWS/TAZMIR.INI", content); }
  // A run that ends normally: `status` is 3 when the level names no configuration.
  Commands Run(const std::vector<std::string>& arguments, int status = 0) {
    RecordedRun recorded = RunRecorded(drive, drive.root(), arguments);
    EXPECT_EQ(recorded.run.status, status)
        << testing::PrintToString(arguments) << recorded.run.output;
    return recorded.commands;
  }
  TemporaryDrive drive;
};

}  // namespace

TEST_F(CommandLinesTest, EveryConfigurationCopiesItsOwnFiles) {
  for (int level = 1; level <= 10; ++level) {
    std::string code = LevelCode(level);
    EXPECT_EQ(Run({code}), BootBackups() + BootCopies(code)) << code;
    EXPECT_EQ(Run({"c:\\windows", code}), BootBackups() + BootCopies(code) +
                                              IniBackups("C:\\WINDOWS") +
                                              IniCopies(code, "C:\\WINDOWS", "C:\\CFG"))
        << code;
  }
}

TEST_F(CommandLinesTest, CodesOutsideTheTablesOnlyBackUp) {
  for (const char* code : {"1", "01", "000", "011", "100", "/B "})
    EXPECT_EQ(Run({code}, 3), BootBackups()) << code;
  // On the Windows road the code is the last three characters: here " 01", "  1", "011", "01 ".
  for (const char* code : {" 01", "  1", "011", "01 "})
    EXPECT_EQ(Run({"c:\\windows", code}, 3), BootBackups() + IniBackups("C:\\WINDOWS")) << code;
}

TEST_F(CommandLinesTest, TheFirstSystemHeaderDirectlyFollowedByTheKeyGivesTheWorkingDirectory) {
  struct Case {
    std::string settings;
    std::string workingDir;
  };
  for (const Case& c : {
           Case{"[Display]\r\nMode=1\r\n[System]\r\nWorkingDir=C:\\CFG\r\n", "C:\\CFG"},
           Case{"[System]\r\nWorkingDir = C:\\CFG  \r\n", "= C:\\CFG  "},
           Case{"[System]\r\nWorkingDirectory=C:\\CFG", "ctory=C:\\CFG"},
           Case{"[System]\r\nWorkingDir=\r\n", ""},
           Case{"[Systematic]\r\nWorkingDir=D:\\X\r\n", "D:\\X"},
           // Case matters, and the header must stand at the start of its line.
           Case{"[system]\r\nWorkingDir=C:\\CFG\r\n", ""},
           Case{"[SYSTEM]\r\nWorkingDir=C:\\CFG\r\n", ""},
           Case{"[System]\r\nworkingdir=C:\\CFG\r\n", ""},
           Case{" [System]\r\nWorkingDir=C:\\CFG\r\n", ""},
           // The key line must follow the header directly.
           Case{"[System]\r\n\r\nWorkingDir=C:\\CFG\r\n", ""},
           // The line after a header is tested only as the key, never again as a header.
           Case{"[System]\r\n[System]\r\nWorkingDir=C:\\CFG\r\n", ""},
           Case{"[System]\r\n[System]\r\n[System]\r\nWorkingDir=C:\\CFG\r\n", "C:\\CFG"},
           // A header without the key does not end the search; the first pair decides.
           Case{"[System]\r\nMode=1\r\n[System]\r\nWorkingDir=B\r\n", "B"},
           Case{"[System]\r\nWorkingDir=A\r\n[System]\r\nWorkingDir=B\r\n", "A"},
           Case{"WorkingDir=A\r\n[System]\r\nWorkingDir=B", "B"},
           // Lines end at CR only: a file of LF line ends is one line.
           Case{"[Display]\nWorkingDir=A\n", ""},
           Case{"", ""},
       }) {
    Settings(c.settings);
    EXPECT_EQ(Run({"c:\\windows", "001"}), BootBackups() + BootCopies("001") +
                                               IniBackups("C:\\WINDOWS") +
                                               IniCopies("001", "C:\\WINDOWS", c.workingDir))
        << testing::PrintToString(c.settings);
  }
}

TEST_F(CommandLinesTest, NoWorkingDirectoryTakesConfiguration001FromTheRoot) {
  Settings("[Display]\r\n");
  Commands commands = Run({"c:\\windows", "001"});
  ASSERT_EQ(commands.size(), 10u);
  EXPECT_EQ(commands[7], "copy \\winini.001 C:\\WINDOWS\\win.ini /a /v");
  EXPECT_EQ(commands[8], "copy \\sysini.001 C:\\WINDOWS\\system.ini /a /v");
  EXPECT_EQ(commands[9], "copy \\progini.001 C:\\WINDOWS\\progman.ini /a /v");
}
