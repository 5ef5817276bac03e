// The command line's shapes and the road each takes, run end to end.

#include <gtest/gtest.h>

#include "support/temporary_drive.h"
#include "switching/program_texts.h"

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

struct Outcome {
  Road road;
  std::string windowsDir;
  std::string levelCode;
  std::vector<std::string> commands;
};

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
  };
  for (const Case& c : {
           Case{{}, Road::Usage, "", ""},
           Case{{"   "}, Road::Usage, "", ""},
           Case{{"/b"}, Road::Restart, "", ""},
           Case{{"   /B"}, Road::Restart, "", ""},
           Case{{"/b "}, Road::Switch, "", "/B "},
           Case{{"001"}, Road::Switch, "", "001"},
           Case{{"1"}, Road::Switch, "", ""},
           Case{{"ab"}, Road::Switch, "", ""},
           Case{{"c:\\windows", "001"}, Road::SwitchAndWindows, "C:\\WINDOWS", "001"},
           Case{{"c:\\windows001"}, Road::SwitchAndWindows, "C:\\WINDOW", "001"},
           Case{{"c:\\windows ", "001"}, Road::SwitchAndWindows, "C:\\WINDOWS ", "001"},
           Case{{"0011"}, Road::SwitchAndWindows, "", "011"},
           Case{{"001 "}, Road::SwitchAndWindows, "", "01 "},
           Case{{"\t001"}, Road::SwitchAndWindows, "", "001"},
           Case{{"c:\\\x8e\x99", "002"}, Road::SwitchAndWindows, "C:\\\x8e\x99", "002"},
       }) {
    TemporaryDrive drive, tools;
    drive.write("WINDOWS/TAZMIR.INI", "\r\n");
    drive.write("TAZMIR.INI", "\r\n");
    drive.write("WINDOW/TAZMIR.INI", "\r\n");
    drive.write("WINDOWS /TAZMIR.INI", "\r\n");
    drive.write("\x8e\x99/TAZMIR.INI", "\r\n");
    std::string log = tools.path("log");
    RunResult run = RunProgramIn(drive.root(), drive.root(), VORLSET_PATH, c.arguments,
                                 {"COMSPEC=" + WriteRecordingInterpreter(tools.root(), log)});
    std::string name = testing::PrintToString(c.arguments);
    EXPECT_EQ(RoadOf(run.output), c.road) << name;
    if (c.road == Road::Switch || c.road == Road::SwitchAndWindows) {
      EXPECT_EQ(Between(run.output, "AUTOEXEC.BAT to Level ", "\r\n"), c.levelCode) << name;
      // A level that names no configuration switches nothing, and says so in its status.
      EXPECT_EQ(run.status, NamesConfiguration(c.levelCode) ? 0 : 3) << name << run.output;
    }
    if (c.road == Road::SwitchAndWindows) {
      EXPECT_EQ(Between(run.output, "INI files in ", " Windows directory"), c.windowsDir) << name;
      EXPECT_EQ(Between(run.output, "INI files to Level ", "\r\n"), c.levelCode) << name;
    }
    if (c.road == Road::Switch) {
      EXPECT_EQ(run.output.find("Windows"), std::string::npos) << name;
    }
  }
}
