// --check, and the lines that a switch, --diff, --dry-run and --list say of the files a
// configuration names that are not on the drives: end to end, on a folder and in an image.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "dos/fat_image_fixture.h"
#include "support/temporary_drive.h"

namespace {

// Runs vorlset against a drive C: that lacks some of the files its configurations name, and
// compares exit status, output and error text with expected lines. SetUp fills a new drive from
// kFiles for each parameterized test, as a host folder or as a FAT image, and those tests reach it
// through Machine alone, so both kinds must give the same answers. The expected texts for 003 tell
// of the same three missing files: in a check, after a switch and before one. The last test builds
// its own drive and limits memory.
const std::string kZ = "\x1a";

// Drive C: holds some of the files that configurations 003 and 004 name.
const std::map<std::string, std::string> kFiles = {
    {"CONFIG.SYS", "FILES=20\r\n"},
    {"AUTOEXEC.BAT", "@ECHO OFF\r\n"},
    {"COMMAND.COM", "shell"},
    {"DOS/HIMEM.SYS", "driver"},
    {"MOUSE/MOUSE.COM", "program"},
    {"WINDOWS/WIN.INI", "[windows]\r\n"},
    {"CFG/bootcfg.003",
     "DEVICE=C:\\DOS\\HIMEM.SYS\r\nDEVICEHIGH /L:1,12048 =C:\\DOS\\EMM386.EXE NOEMS\r\n"
     "DEVICE=D:\\NET\\IFSHLP.SYS\r\nSHELL=C:\\4DOS.COM /P\r\n"},
    {"CFG/bootexec.003", "@ECHO OFF\r\nPATH C:\\DOS;C:\\MOUSE\r\nLH MOUSE\r\nKEYB GR\r\n"},
    {"CFG/bootcfg.004", "DEVICE=C:\\DOS\\HIMEM.SYS\r\nDEVICE=D:\\NET\\IFSHLP.SYS\r\n"},
    {"CFG/bootexec.004", "REM Plain\r\nSET PATH=C:\\MOUSE\r\nMOUSE\r\n"},
    {"CFG/bootexec.005", "REM No CONFIG.SYS\r\n"},
};

// What 003 names that is not there, as --check says it.
const std::string kCheck003 =
    "bootcfg.003 line 2: DEVICEHIGH=C:\\DOS\\EMM386.EXE: missing; at start DOS says \"Bad or "
    "missing C:\\DOS\\EMM386.EXE\" and goes on without it\n"
    "bootcfg.003 line 3: DEVICE=D:\\NET\\IFSHLP.SYS: not checked: no drive D:\n"
    "bootcfg.003 line 4: SHELL=C:\\4DOS.COM: missing; DOS will not start: it says \"Bad or "
    "missing Command Interpreter\" and waits for the name of another\n"
    "bootexec.003 line 4: KEYB: missing (looked for in C:\\, C:\\DOS, C:\\MOUSE as .COM, .EXE "
    "and .BAT); at start DOS says \"Bad command or file name\" and goes on with the next line\n"
    "configuration 003 names 6 files: 3 missing, 1 not checked\n";

// The same files after a switch to 003.
const std::string kSwitch003 =
    "vorlset: C:\\CONFIG.SYS line 2 (from bootcfg.003): DEVICEHIGH=C:\\DOS\\EMM386.EXE is not "
    "on the drives: at start DOS says \"Bad or missing C:\\DOS\\EMM386.EXE\" and goes on "
    "without it; vorlset --undo puts the boot files back\n"
    "vorlset: C:\\CONFIG.SYS line 4 (from bootcfg.003): SHELL=C:\\4DOS.COM is not on the "
    "drives: DOS will not start: it says \"Bad or missing Command Interpreter\" and waits for "
    "the name of another; vorlset --undo puts the boot files back\n"
    "vorlset: C:\\AUTOEXEC.BAT line 4 (from bootexec.003): KEYB is not on the drives (looked "
    "for in C:\\, C:\\DOS, C:\\MOUSE as .COM, .EXE and .BAT): at start DOS says \"Bad command "
    "or file name\" and goes on with the next line; vorlset --undo puts the boot files back\n";

// And before one, from --diff and --dry-run.
const std::string kBefore003 =
    "vorlset: bootcfg.003 line 2: DEVICEHIGH=C:\\DOS\\EMM386.EXE is not on the drives: after a "
    "switch to it, at start DOS says \"Bad or missing C:\\DOS\\EMM386.EXE\" and goes on without "
    "it\n"
    "vorlset: bootcfg.003 line 4: SHELL=C:\\4DOS.COM is not on the drives: after a switch to "
    "it, DOS will not start: it says \"Bad or missing Command Interpreter\" and waits for the "
    "name of another\n"
    "vorlset: bootexec.003 line 4: KEYB is not on the drives (looked for in C:\\, C:\\DOS, "
    "C:\\MOUSE as .COM, .EXE and .BAT): after a switch to it, at start DOS says \"Bad command "
    "or file name\" and goes on with the next line\n";

// Drive C: as a host folder or inside a FAT image: the same files, the same lines.
class Machine {
 public:
  // The fixture deletes the machine through a pointer to this base, so the destructor has to be
  // virtual for the drive members to be cleaned up.
  virtual ~Machine() = default;
  // Paths are relative to the root of C: and use forward slashes; SetUp creates no folders first,
  // so this has to make those that a path needs.
  virtual void put(const std::string& path, const std::string& content) = 0;
  virtual std::string read(const std::string& path) const = 0;
  virtual RunResult run(const std::vector<std::string>& arguments) const = 0;
};

class FolderMachine : public Machine {
 public:
  void put(const std::string& path, const std::string& content) override {
    drive_.write(path, content);
  }
  std::string read(const std::string& path) const override { return drive_.read(path); }
  RunResult run(const std::vector<std::string>& arguments) const override {
    // Starts in CFG because the configurations lie there and most runs name no folder for them.
    return RunProgramIn(drive_.path("CFG"), drive_.root(), VORLSET_PATH, arguments);
  }

 private:
  TemporaryDrive drive_;
};

class ImageMachine : public Machine {
 public:
  ImageMachine() : image_(ImageKind{"Fat12", 12, 0, 1440}) {}
  void put(const std::string& path, const std::string& content) override {
    image_.put(path, content);
  }
  std::string read(const std::string& path) const override { return image_.type(path); }
  RunResult run(const std::vector<std::string>& arguments) const override {
    // CFG exists only inside the image, where a host process cannot have its working directory, so
    // the current DOS folder is passed in the environment instead.
    return RunProgramIn(image_.folder(), image_.driveValue(), VORLSET_PATH, arguments,
                        {"VORLANE_CURRENT=C:\\CFG"});
  }

 private:
  FatImage image_;
};

class StartupFilesTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // True selects the image; the name generator of the instantiation below has to keep the same
    // meaning.
    if (GetParam())
      machine = std::make_unique<ImageMachine>();
    else
      machine = std::make_unique<FolderMachine>();
    for (const auto& [path, content] : kFiles) machine->put(path, content);
  }
  std::unique_ptr<Machine> machine;
};

}  // namespace

TEST_P(StartupFilesTest, CheckNamesEachFileThatIsNotThereAndChangesNothing) {
  struct Case {
    std::vector<std::string> arguments;
    // 0 when nothing is missing, even if a file went unchecked; 1 when something is missing; 2 for
    // a usage error; 3 for a number that names no configuration.
    int status;
    std::string output;
    std::string errorHas;  // empty: no error at all
  };
  const std::vector<Case> cases = {
      {{"--check", "003"}, 1, kCheck003, ""},
      {{"--check", "c:\\windows", "003"}, 1, kCheck003, ""},
      // A drive that is not here makes nothing missing.
      {{"--check", "004"},
       0,
       "bootcfg.004 line 2: DEVICE=D:\\NET\\IFSHLP.SYS: not checked: no drive D:\n"
       "configuration 004 names 3 files: 0 missing, 1 not checked\n",
       ""},
      {{"--check", "005"},
       1,
       "bootcfg.005: not in this folder (or it cannot be read): a switch to 005 fails its copy, "
       "and nothing it names was checked\n"
       "configuration 005 names 0 files: 1 missing, 0 not checked\n",
       ""},
      {{"--check", "011"}, 3, "", "vorlset: 011 names no configuration (001 to 010)\n"},
      {{"--check"}, 2, "", "usage: vorlset --check [DIR] NNN"},
      {{"--check", "a", "b", "003"}, 2, "", "usage: vorlset --check [DIR] NNN"},
      {{"--check", "003", "-x"}, 2, "", "unknown option '-x'"},
      // Refused as the switch refuses it.
      {{"--check", "c:windows", "003"}, 2, "", "C:WINDOWS has no backslash after its colon"},
  };
  // Read before the first case and compared after the last, so a write by any case in between
  // shows up.
  std::string config = machine->read("CONFIG.SYS"), autoexec = machine->read("AUTOEXEC.BAT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    RunResult run = machine->run(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, c.output);
    // An empty string is found in every text, so a search would accept any error here; silence
    // needs its own exact comparison.
    if (c.errorHas.empty())
      EXPECT_EQ(run.error, "");
    else
      EXPECT_NE(run.error.find(c.errorHas), std::string::npos) << run.error;
  }
  EXPECT_EQ(machine->read("CONFIG.SYS"), config);
  EXPECT_EQ(machine->read("AUTOEXEC.BAT"), autoexec);
}

TEST_P(StartupFilesTest, ASwitchSaysWhatIsMissingAfterItsScreenAndSwitchesAsBefore) {
  RunResult run = machine->run({"003"});
  EXPECT_EQ(run.status, 0);
  // Three lines, not four: IFSHLP.SYS on the absent drive D: is reported by --check as not
  // checked, but a switch does not mention it.
  EXPECT_EQ(run.error, kSwitch003);
  // The copy made with /a ends in a Ctrl-Z that the source file does not have.
  EXPECT_EQ(machine->read("CONFIG.SYS"), kFiles.at("CFG/bootcfg.003") + kZ);
  EXPECT_EQ(machine->read("AUTOEXEC.BAT"), kFiles.at("CFG/bootexec.003") + kZ);
  // With the files in place, the same switch: the same screen, and nothing said.
  machine->put("DOS/EMM386.EXE", "driver");
  machine->put("4DOS.COM", "shell");
  // 003 says only KEYB; its PATH holds C:\DOS and .COM is among the endings tried, so this file
  // satisfies it.
  machine->put("DOS/KEYB.COM", "program");
  RunResult again = machine->run({"003"});
  EXPECT_EQ(again.status, 0);
  // The first run had three files missing and this one none, so equal output shows that the
  // warnings go to the error stream alone.
  EXPECT_EQ(again.output, run.output);
  EXPECT_EQ(again.error, "");
}

TEST_P(StartupFilesTest, DiffDryRunAndListSayItBeforeASwitch) {
  RunResult dryRun = machine->run({"--dry-run", "003"});
  EXPECT_EQ(dryRun.status, 0);
  EXPECT_EQ(dryRun.output,
            "copy c:\\config.sys c:\\config.00x /a /v >nul:\n"
            "copy c:\\autoexec.bat c:\\autoexec.00x /a /v >nul:\n"
            "copy bootcfg.003 c:\\config.sys /a /v\ncopy bootexec.003 c:\\autoexec.bat /a /v\n");
  EXPECT_EQ(dryRun.error, kBefore003);
  RunResult diff = machine->run({"--diff", "003"});
  // As with the usual diff tools, 1 means that differences were found, not that the run failed.
  EXPECT_EQ(diff.status, 1);
  // The live CONFIG.SYS holds only FILES=20, so the HIMEM.SYS line must appear as an added one.
  EXPECT_NE(diff.output.find("+DEVICE=C:\\DOS\\HIMEM.SYS"), std::string::npos) << diff.output;
  EXPECT_EQ(diff.error, kBefore003);
  // The only file 004 names that cannot be found is on drive D:, which is absent, so there is
  // nothing to warn of.
  EXPECT_EQ(machine->run({"--dry-run", "004"}).error, "");

  RunResult list = machine->run({"--list"});
  EXPECT_NE(list.error.find("warning: 003: names 3 missing file(s), the first "
                            "DEVICEHIGH=C:\\DOS\\EMM386.EXE (bootcfg.003 line 2): vorlset "
                            "--check 003 names them all\n"),
            std::string::npos)
      << list.error;
  EXPECT_EQ(list.error.find("warning: 004: names"), std::string::npos) << list.error;
}

INSTANTIATE_TEST_SUITE_P(Drives, StartupFilesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Image" : "Folder";
                         });

TEST(StartupFiles, CheckHoldsNoWholeFile) {
#ifdef __SANITIZE_ADDRESS__
  // AddressSanitizer reserves far more address space than the limit set below, so the program
  // could not even start under it.
  GTEST_SKIP() << "the address space of a sanitized build is no measure";
#endif
  TemporaryDrive drive;
  drive.write("CFG/bootexec.003", "C:\\NOPE.EXE\r\n");
  // One line of 2 GiB after the first: a reader that keeps whole lines runs out of memory.
  drive.write("CFG/bootcfg.003", "DEVICE=C:\\NOPE.SYS\r\nDEVICE=C:\\");
  std::filesystem::resize_file(drive.path("CFG/bootcfg.003"), 2ULL << 30);  // sparse
  // prlimit sets the limit and then becomes vorlset, so the status is vorlset's own. 268435456
  // bytes are 256 MiB, an eighth of the file.
  RunResult run = RunProgramIn(drive.path("CFG"), drive.root(), "/usr/bin/prlimit",
                               {"--as=268435456", VORLSET_PATH, "--check", "003"});
  EXPECT_EQ(run.status, 1) << run.error;
  EXPECT_EQ(run.output.find("bootcfg.003 line 1: DEVICE=C:\\NOPE.SYS: missing"), 0u) << run.output;
  // Finding the other file's line as well shows that the check got past the huge line instead of
  // stopping there.
  EXPECT_NE(run.output.find("bootexec.003 line 1: C:\\NOPE.EXE: missing"), std::string::npos)
      << run.output;
}
