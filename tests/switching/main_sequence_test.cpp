// The command line's shapes and the road each takes, run end to end.

#include <gtest/gtest.h>

#include "support/temporary_drive.h"
#include "switching/expected_commands.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"

using namespace switching;
using namespace platform;

// Leading blanks go and trailing ones stay, so "001 " keeps four characters; a leading tab is no
// blank and stays too. The line ends at the first carriage return or NUL, and only ASCII letters
// are raised: 0x81 and 0xE9 pass unchanged. The NUL case needs its explicit length of 5, because a
// plain literal would stop at the NUL.
TEST(FormCommandLine, Rules) {
  struct Case {
    std::string tail, line;
  };
  for (const Case& c : {Case{"", ""}, Case{"   ", ""}, Case{"  /b", "/B"},
                        Case{"c:\\windows 001", "C:\\WINDOWS 001"}, Case{"\t001", "\t001"},
                        Case{"001 ", "001 "}, Case{"ab\rcd", "AB"},
                        Case{std::string("ab\0cd", 5), "AB"}, Case{"\x81\xe9z", "\x81\xe9Z"}}) {
    EXPECT_EQ(FormCommandLine(c.tail), c.line) << c.tail;
  }
}

namespace {

enum class Road { Usage, Restart, Switch, SwitchAndWindows };

// Tells the road from the first telltale text found. Switch is what remains when no text matches,
// so even empty output counts as Switch; the comparisons of commands and status have to catch such
// a run.
Road RoadOf(const std::string& output) {
  if (output.find("syntax is:") != std::string::npos) return Road::Usage;
  if (output.find("Give us a few seconds") != std::string::npos) return Road::Restart;
  if (output.find("Backing Up Windows' INI files in ") != std::string::npos)
    return Road::SwitchAndWindows;
  return Road::Switch;
}

std::string Between(const std::string& text, const std::string& before, const std::string& after) {
  std::size_t start = text.find(before);
  if (start == std::string::npos) return "<none>";
  start += before.size();
  return text.substr(start, text.find(after, start) - start);
}

}  // namespace

TEST(CommandLineShapes, EachShapeTakesItsRoad) {
  struct Case {
    std::vector<std::string> arguments;
    Road road;
    std::string windowsDir, levelCode;
    Commands commands;
  };
  const Commands boot = BootBackups();
  // Arguments are joined with one blank before the line is judged. Up to three characters take the
  // Switch road, and only exactly three give a level, so "1" shows an empty one. From four on, the
  // level is the last three characters and the directory is the line less its last four, whatever
  // the fourth from the end is: "C:\WINDOWS001" loses its S and leaves "C:\WINDOW", and "0011"
  // leaves an empty directory with level "011".
  for (const Case& c : {
           Case{{}, Road::Usage, "", "", {}},
           Case{{"   "}, Road::Usage, "", "", {}},
           Case{{"/b"}, Road::Restart, "", "", {}},
           Case{{"   /B"}, Road::Restart, "", "", {}},
           Case{{"/b "}, Road::Switch, "", "/B ", boot},
           Case{{"001"}, Road::Switch, "", "001", boot + BootCopies("001")},
           Case{{"1"}, Road::Switch, "", "", boot},
           Case{{"ab"}, Road::Switch, "", "", boot},
           Case{{"c:\\windows", "001"},
                Road::SwitchAndWindows,
                "C:\\WINDOWS",
                "001",
                boot + BootCopies("001") + IniBackups("C:\\WINDOWS") +
                    IniCopies("001", "C:\\WINDOWS")},
           Case{{"c:\\windows001"},
                Road::SwitchAndWindows,
                "C:\\WINDOW",
                "001",
                boot + BootCopies("001") + IniBackups("C:\\WINDOW") +
                    IniCopies("001", "C:\\WINDOW")},
           Case{{"c:\\windows ", "001"},
                Road::SwitchAndWindows,
                "C:\\WINDOWS ",
                "001",
                boot + BootCopies("001") + IniBackups("C:\\WINDOWS ") +
                    IniCopies("001", "C:\\WINDOWS ")},
           Case{{"0011"}, Road::SwitchAndWindows, "", "011", boot + IniBackups("")},
           Case{{"001 "}, Road::SwitchAndWindows, "", "01 ", boot + IniBackups("")},
           Case{{"\t001"},
                Road::SwitchAndWindows,
                "",
                "001",
                boot + BootCopies("001") + IniBackups("") + IniCopies("001", "")},
           Case{{"c:\\\x8e\x99", "002"},
                Road::SwitchAndWindows,
                "C:\\\x8e\x99",
                "002",
                boot + BootCopies("002") + IniBackups("C:\\\x8e\x99") +
                    IniCopies("002", "C:\\\x8e\x99")},
       }) {
    // Each case gets its own drive, so no backup or switched file carries over. A settings file
    // stands in every directory the shapes can name, the root included for the empty one, because
    // a missing file would end the run before its INI commands.
    TemporaryDrive drive;
    drive.write("WINDOWS/TAZMIR.INI", "\r\n");
    drive.write("TAZMIR.INI", "\r\n");
    drive.write("WINDOW/TAZMIR.INI", "\r\n");
    drive.write("WINDOWS /TAZMIR.INI", "\r\n");
    drive.write("\x8e\x99/TAZMIR.INI", "\r\n");
    RecordedRun recorded = RunRecorded(drive, drive.root(), c.arguments);
    const RunResult& run = recorded.run;
    std::string name = testing::PrintToString(c.arguments);
    EXPECT_EQ(RoadOf(run.output), c.road) << name;
    EXPECT_EQ(recorded.commands, c.commands) << name;
    if (c.road == Road::Switch || c.road == Road::SwitchAndWindows) {
      EXPECT_EQ(Between(run.output, "AUTOEXEC.BAT to Level ", "\r\n"), c.levelCode) << name;
      // A level that names no configuration switches nothing, and says so in its status.
      EXPECT_EQ(run.status, NamesConfiguration(c.levelCode) ? 0 : 3) << name << run.output;
    }
    if (c.road == Road::SwitchAndWindows) {
      EXPECT_EQ(Between(run.output, "INI files in ", " Windows directory"), c.windowsDir) << name;
      EXPECT_EQ(Between(run.output, "INI files to Level ", "\r\n"), c.levelCode) << name;
    }
    // Without a directory in the line, the Windows half must leave no trace in the output, not
    // even a heading.
    if (c.road == Road::Switch) {
      EXPECT_EQ(run.output.find("Windows"), std::string::npos) << name;
    }
  }
}
