// The files a CONFIG.SYS or AUTOEXEC.BAT makes DOS load, read from the lines alone and looked
// up on a small in-memory drive that holds some of them.

#include "switching/startup_check.h"

#include <gtest/gtest.h>

#include <memory>

#include "dos/drives.h"
#include "platform/run_context.h"
#include "support/memory_drive.h"
#include "switching/program_texts.h"

using namespace switching;

namespace {

// What the check says of each file it names that DOS will not find: "LINE COMMAND missing"
// or "LINE COMMAND no drive D:".
std::vector<std::string> Said(const StartupFileCheck& check) {
  std::vector<std::string> said;
  for (const StartupFinding& finding : check.findings)
    said.push_back(std::to_string(finding.named.line) + " " + ShownCommand(finding.named) +
                   (finding.presence == Presence::NoDrive
                        ? " no drive " + std::string(1, finding.drive) + ":"
                        : " missing"));
  return said;
}

// Works on one memory drive shared by the test and the run context, so a check also sees files
// added after it was built. The table tests run all their cases on one fixture.
class StartupCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"DOS/HIMEM.SYS", "DOS/EMM386.EXE", "DOS/SMARTDRV.EXE", "COMMAND.COM",
                             "MOUSE/MOUSE.COM", "UTIL/MOUSE.EXE", "NET/START.BAT"})
      drive->addFile(file, "x");
    // C: is the sole drive in the table, so a name or PATH folder on D: or E: has to be told as a
    // missing drive, not as a missing file.
    context.drives = dos::DriveTable({{'C', drive}}, 'C');
  }
  // Puts each text in the same file, AUTOEXEC.BAT texts too: the kind passed in decides how the
  // lines are read, not the name. The StartupCheck is new at each call, so nothing remembered from
  // one case can answer for the next.
  StartupFileCheck Check(BootFileKind kind, const std::string& text) {
    drive->addFile("CFG/bootcfg.003", text);
    StartupCheck check(context);
    return check.checkFile("C:\\CFG\\bootcfg.003", kind);
  }
  // A check that notes in `asked` each name it looks up.
  StartupCheck CheckNoting(std::vector<std::string>& asked) {
    // Hands the check its two ways to the drive as callbacks, one for lookups and one for reading.
    // Just the first notes names, so opening the configuration file does not show in the list. The
    // list and the fixture are held by reference and must outlive the check.
    return StartupCheck(
        [this, &asked](std::string_view name) {
          asked.emplace_back(name);
          return platform::PresenceOf(context, name);
        },
        [this](std::string_view name, const std::function<bool(std::string_view block)>& each) {
          return platform::ReadFileBlocks(context, name, each);
        });
  }
  std::shared_ptr<dos::MemoryDrive> drive = std::make_shared<dos::MemoryDrive>();
  platform::RunContext context;
};

struct Case {
  const char* what;
  std::string text;
  std::vector<std::string> said;
};

}  // namespace

TEST_F(StartupCheckTest, ConfigSysDirectivesInEveryBlock) {
  const std::vector<Case> cases = {
      {"a driver that is there", "DEVICE=C:\\DOS\\HIMEM.SYS\r\n", {}},
      {"one that is not",
       "DEVICE=C:\\DOS\\NOPE.SYS /X\r\n",
       {"1 DEVICE=C:\\DOS\\NOPE.SYS missing"}},
      {"blanks around =, lower case",
       "  device = c:\\dos\\nope.sys\r\n",
       {"1 DEVICE=C:\\DOS\\NOPE.SYS missing"}},
      {"a ? after the directive",
       "DEVICE?=C:\\DOS\\NOPE.SYS\r\n",
       {"1 DEVICE=C:\\DOS\\NOPE.SYS missing"}},
      {"DEVICEHIGH's switches before =",
       "DEVICEHIGH /L:1,12048;2 /S=C:\\DOS\\NOPE.SYS\r\n",
       {"1 DEVICEHIGH=C:\\DOS\\NOPE.SYS missing"}},
      {"DEVICEHIGH's switches after =", "DEVICEHIGH=/L:1,12048 C:\\DOS\\EMM386.EXE NOEMS\r\n", {}},
      {"DEVICEHIGH SIZE=",
       "DEVICEHIGH SIZE=1A40 C:\\DOS\\NOPE.SYS\r\n",
       {"1 DEVICEHIGH=C:\\DOS\\NOPE.SYS missing"}},
      {"INSTALL and INSTALLHIGH",
       "INSTALL=C:\\DOS\\A.EXE\r\nINSTALLHIGH=C:\\DOS\\B.EXE /Q\r\n",
       {"1 INSTALL=C:\\DOS\\A.EXE missing", "2 INSTALLHIGH=C:\\DOS\\B.EXE missing"}},
      {"SHELL's first word only", "SHELL=C:\\COMMAND.COM C:\\NOPE\\ /E:1024 /P\r\n", {}},
      {"a missing SHELL", "SHELL=C:\\4DOS\\4DOS.COM/P\r\n", {"1 SHELL=C:\\4DOS\\4DOS.COM missing"}},
      {"a name without a folder is in the root",
       "DEVICE=HIMEM.SYS\r\n",
       {"1 DEVICE=HIMEM.SYS missing"}},
      {"a folder is no driver", "DEVICE=C:\\DOS\r\n", {"1 DEVICE=C:\\DOS missing"}},
      {"a drive that is not here",
       "DEVICE=D:\\NET\\IFSHLP.SYS\r\n",
       {"1 DEVICE=D:\\NET\\IFSHLP.SYS no drive D:"}},
      {"the blocks of a boot menu",
       "[menu]\r\nmenuitem=NET\r\n[common]\r\nDEVICE=C:\\X1.SYS\r\n[NET]\r\nDEVICE=C:\\X2.SYS\r\n",
       {"4 DEVICE=C:\\X1.SYS missing", "6 DEVICE=C:\\X2.SYS missing"}},
      {"other directives and comments name nothing",
       "REM DEVICE=C:\\X.SYS\r\n; DEVICE=C:\\X.SYS\r\nDEVICES=C:\\X.SYS\r\nBUFFERS=20\r\n"
       "DEVICE=\r\nINCLUDE=NET\r\n",
       {}},
      {"lines as an editor counts them; nothing after Ctrl-Z",
       "FILES=30\nDEVICE=C:\\A.SYS\rDEVICE=C:\\B.SYS\r\n\x1a"
       "DEVICE=C:\\C.SYS\r\n",
       {"2 DEVICE=C:\\A.SYS missing", "3 DEVICE=C:\\B.SYS missing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartupFileCheck check = Check(BootFileKind::ConfigSys, c.text);
    // An unread file would give no findings either, so without this line the rows that expect none
    // could pass for the wrong reason.
    EXPECT_TRUE(check.read);
    EXPECT_EQ(Said(check), c.said);
  }
}

TEST_F(StartupCheckTest, AutoexecProgramsAsDosFindsThem) {
  const std::vector<Case> cases = {
      {"a bare name and no PATH: the root only", "MOUSE\r\n", {"1 MOUSE missing"}},
      {"found through PATH", "PATH C:\\DOS;C:\\MOUSE\r\nMOUSE /Y\r\n", {}},
      {"PATH=", "PATH=C:\\MOUSE\r\nMOUSE\r\n", {}},
      {"SET PATH=, in any case", "set path=c:\\mouse\r\nmouse\r\n", {}},
      {"the last PATH above the line",
       "PATH C:\\MOUSE\r\nPATH C:\\DOS\r\nMOUSE\r\n",
       {"3 MOUSE missing"}},
      {"a PATH below the line counts not", "MOUSE\r\nPATH C:\\MOUSE\r\n", {"1 MOUSE missing"}},
      {"%PATH% is the path so far", "PATH C:\\MOUSE\r\nSET PATH=%PATH%;C:\\DOS\r\nMOUSE\r\n", {}},
      {"PATH ; clears it", "PATH C:\\MOUSE\r\nPATH ;\r\nMOUSE\r\n", {"3 MOUSE missing"}},
      {"PATH alone only shows it", "PATH C:\\MOUSE\r\nPATH\r\nMOUSE\r\n", {}},
      {"another variable in PATH: not said", "PATH %WINDIR%;C:\\DOS\r\nKEYB GR\r\n", {}},
      {"@, LH and its switches",
       "@LH /L:1,16000 /S MOUSE\r\n@ loadhigh c:\\nope\\x.com\r\n",
       {"1 LH MOUSE missing", "2 LOADHIGH C:\\NOPE\\X.COM missing"}},
      {"a folder given: .COM, .EXE, .BAT there",
       "C:\\DOS\\SMARTDRV /X\r\nC:\\DOS\\SMARTDRV.EXE\r\nC:\\DOS\\SMARTDRV.COM\r\n",
       {"3 C:\\DOS\\SMARTDRV.COM missing"}},
      {"CALL", "CALL C:\\NET\\START\r\nCALL C:\\NET\\STOP\r\n", {"2 CALL C:\\NET\\STOP missing"}},
      {"CD changes where a bare name is first looked for",
       "CD \\NET\r\nSTART\r\ncd..\r\nSTART\r\nCD\\MOUSE\r\nMOUSE\r\n",
       {"4 START missing"}},
      {"internal commands and labels run no program",
       "@ECHO OFF\r\nECHO.\r\nREM NOPE\r\n:NOPE\r\nGOTO NOPE\r\nIF EXIST C:\\X NOPE\r\n"
       "SET NOPE=1\r\nPROMPT $P$G\r\nC:\r\nCLS\r\nFOR %%A IN (*.*) DO NOPE %%A\r\nVER\r\n\r\n",
       {}},
      {"a command holding a variable: not said", "%1\\NOPE\r\nNOPE%2 /X\r\n%NOPE%\r\n", {}},
      {"a quote or a wildcard is in no file's name", "\"Windows, with sound\"\r\nNO*.EXE\r\n", {}},
      {"a drive that is not here",
       "D:\\UTIL\\X.EXE\r\nPATH C:\\DOS;E:\\UTIL\r\nNOPE\r\n",
       {"1 D:\\UTIL\\X.EXE no drive D:", "3 NOPE no drive E:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartupFileCheck check = Check(BootFileKind::Autoexec, c.text);
    EXPECT_EQ(Said(check), c.said);
  }
}

// The seven lookups for MOUSE end at C:\MOUSE\MOUSE.COM, and LH MOUSE is answered from what the
// check remembers. NOPE.EXE brings its own extension, so it costs one lookup in each of four
// folders and none on its second line: 7 + 4 = 11 names.
TEST_F(StartupCheckTest, ABareNameIsTriedInDosOrderAndEachPathLookedUpOnce) {
  std::vector<std::string> asked;
  StartupCheck check = CheckNoting(asked);
  drive->addFile(
      "CFG/bootexec.003",
      "PATH C:\\DOS;C:\\MOUSE;C:\\UTIL\r\nMOUSE\r\nLH MOUSE\r\nNOPE.EXE\r\nNOPE.EXE\r\n");
  StartupFileCheck result = check.checkFile("C:\\CFG\\bootexec.003", BootFileKind::Autoexec);
  EXPECT_EQ(Said(result), (std::vector<std::string>{"4 NOPE.EXE missing", "5 NOPE.EXE missing"}));
  // Counts the lines that name a file, found or not and repeats included: MOUSE, LH MOUSE and
  // NOPE.EXE twice.
  EXPECT_EQ(result.namedFiles, 4);
  // The current directory first, then the PATH's folders; .COM, .EXE, .BAT in each; the
  // first file found ends the search (C:\UTIL\MOUSE.EXE comes after it).
  EXPECT_EQ(asked,
            (std::vector<std::string>{
                "C:\\MOUSE.COM", "C:\\MOUSE.EXE", "C:\\MOUSE.BAT", "C:\\DOS\\MOUSE.COM",
                "C:\\DOS\\MOUSE.EXE", "C:\\DOS\\MOUSE.BAT", "C:\\MOUSE\\MOUSE.COM", "C:\\NOPE.EXE",
                "C:\\DOS\\NOPE.EXE", "C:\\MOUSE\\NOPE.EXE", "C:\\UTIL\\NOPE.EXE"}));
  EXPECT_EQ(PlacesLookedIn(result.findings[0].named),
            " (looked for in C:\\, C:\\DOS, C:\\MOUSE, C:\\UTIL)");
}

// The first name asked for in C:\SB16 shows that the folder is not there, so DIAGNOSE.EXE,
// DIAGNOSE.BAT and SET16.EXE are missing without a lookup. KEYB then costs three names in the
// root, one in C:\NOPE and three in C:\DOS.
TEST_F(StartupCheckTest, NothingInAFolderFoundMissingIsLookedUpAgain) {
  std::vector<std::string> asked;
  StartupCheck check = CheckNoting(asked);
  drive->addFile(
      "CFG/bootexec.003",
      "C:\\SB16\\DIAGNOSE /S\r\nC:\\SB16\\SET16.EXE\r\nPATH C:\\NOPE;C:\\DOS\r\nKEYB GR\r\n");
  StartupFileCheck result = check.checkFile("C:\\CFG\\bootexec.003", BootFileKind::Autoexec);
  EXPECT_EQ(Said(result),
            (std::vector<std::string>{"1 C:\\SB16\\DIAGNOSE missing",
                                      "2 C:\\SB16\\SET16.EXE missing", "4 KEYB missing"}));
  // C:\SB16 and C:\NOPE are each found missing once; C:\DOS is there, so each name in it is
  // asked for.
  EXPECT_EQ(asked,
            (std::vector<std::string>{"C:\\SB16\\DIAGNOSE.COM", "C:\\KEYB.COM", "C:\\KEYB.EXE",
                                      "C:\\KEYB.BAT", "C:\\NOPE\\KEYB.COM", "C:\\DOS\\KEYB.COM",
                                      "C:\\DOS\\KEYB.EXE", "C:\\DOS\\KEYB.BAT"}));
  // C:\NOPE stays in the text though two of its three names were not asked for: the text gives the
  // places of the search, not the lookups made.
  EXPECT_EQ(PlacesLookedIn(result.findings[2].named),
            " (looked for in C:\\, C:\\NOPE, C:\\DOS as .COM, .EXE and .BAT)");
}

TEST_F(StartupCheckTest, EachFolderIsReadOnceForAllTheNamesInIt) {
  drive->addFile("CFG/bootexec.003",
                 "PATH C:\\DOS;C:\\UTIL;C:\\NOPE\r\nKEYB GR\r\nDOSKEY\r\nMOUSE\r\n"
                 "C:\\SB16\\DIAGNOSE\r\nC:\\SB16\\SET16\r\n");
  StartupCheck check(context);
  long before = drive->folderReads();
  StartupFileCheck result = check.checkFile("C:\\CFG\\bootexec.003", BootFileKind::Autoexec);
  EXPECT_EQ(Said(result), (std::vector<std::string>{"2 KEYB missing", "3 DOSKEY missing",
                                                    "5 C:\\SB16\\DIAGNOSE missing",
                                                    "6 C:\\SB16\\SET16 missing"}));
  // C:\, C:\DOS and C:\UTIL; C:\NOPE and C:\SB16 are missing from C:\, read already.
  EXPECT_EQ(drive->folderReads() - before, 3);
}

TEST_F(StartupCheckTest, WhatDosDoesWithoutEachKindOfFile) {
  // These functions work from the text alone, with no drive, so they list a file whether or not it
  // exists.
  std::vector<NamedStartupFile> config =
      NamedInConfigSys("DEVICE=C:\\A.SYS\r\nINSTALL=C:\\B.EXE\r\nSHELL=C:\\C.COM\r\n");
  std::vector<NamedStartupFile> autoexec = NamedInAutoexec("NOPE\r\n");
  ASSERT_EQ(config.size(), 3u);
  ASSERT_EQ(autoexec.size(), 1u);
  EXPECT_EQ(AtStartWithout(config[0]),
            "at start DOS says \"Bad or missing C:\\A.SYS\" and goes on without it");
  EXPECT_EQ(AtStartWithout(config[1]),
            "at start DOS says \"Bad or missing C:\\B.EXE\" and goes on without it");
  EXPECT_NE(AtStartWithout(config[2]).find("DOS will not start"), std::string::npos);
  EXPECT_EQ(AtStartWithout(autoexec[0]),
            "at start DOS says \"Bad command or file name\" and goes on with the next line");
  EXPECT_EQ(PlacesLookedIn(autoexec[0]), " (looked for in C:\\ as .COM, .EXE and .BAT)");
}

TEST_F(StartupCheckTest, AConfigurationFileThatIsNotThereIsSaid) {
  StartupCheck check(context);
  StartupFileCheck result = check.checkFile("C:\\CFG\\bootcfg.009", BootFileKind::ConfigSys);
  // Empty findings alone would look like a configuration with nothing missing, so a caller has to
  // look at `read` first.
  EXPECT_FALSE(result.read);
  EXPECT_TRUE(result.findings.empty());
}

TEST(TextLines, KeepsTheStartOfALongLineOnly) {
  std::vector<std::string> lines;
  TextLines text([&](long number, std::string_view line) {
    lines.push_back(std::to_string(number) + ":" + std::string(line));
  });
  std::string longLine(5000, 'A');
  // Fed a byte at a time: a CR LF split between blocks is one line end.
  std::string all = "DEVICE=C:\\X.SYS\r\n" + longLine + "\r\nLAST";
  for (char c : all) text.feed(std::string_view(&c, 1));
  // LAST has no line end, so feed cannot know that it is complete; finish hands it over.
  text.finish();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "1:DEVICE=C:\\X.SYS");
  EXPECT_EQ(lines[1], "2:" + longLine.substr(0, TextLines::kKeptLineLength));
  EXPECT_EQ(lines[2], "3:LAST");
}
