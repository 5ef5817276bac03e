// What the help texts, the README and the manual pages promise, checked against the programs.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/temporary_drive.h"

namespace {

// A file that can't be opened gives an empty string, not an error; Running and the pid lookup
// below rely on that.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The environment variables that the sources under `folders` read: getenv("NAME"), a
// "VORLANE_..." name made up in the code, and an entry looked up as "NAME=" in environ.
std::set<std::string> VariablesRead(const std::vector<std::string>& folders) {
  // In each pattern group 1 is the name. The second has no closing quote, so it also finds a
  // prefix that the code completes later, such as "VORLANE_DRIVE_". The raw strings need the re
  // delimiter because the patterns themselves contain a parenthesis followed by a quote.
  const std::regex named(R"re(getenv\(\s*"([A-Za-z_][A-Za-z0-9_]*)"\s*\))re"),
      made(R"re("(VORLANE_[A-Z_]*))re"), entry(R"re("([A-Z][A-Z0-9_]*)=")re");
  std::set<std::string> variables;
  for (const std::string& folder : folders)
    for (const auto& file : std::filesystem::recursive_directory_iterator(folder)) {
      if (!file.is_regular_file()) continue;
      // The match iterators point into this string, so it must be a named variable that outlives
      // them.
      std::string text = Read(file.path());
      for (const std::regex& pattern : {named, made, entry})
        for (auto match = std::sregex_iterator(text.begin(), text.end(), pattern);
             match != std::sregex_iterator(); ++match) {
          std::string name = (*match)[1];
          // One letter's drive variable is documented as VORLANE_DRIVE_<L>.
          if (name.rfind("VORLANE_DRIVE_", 0) == 0) name = "VORLANE_DRIVE_";
          variables.insert(name);
        }
    }
  return variables;
}

// Still running: there, and no zombie that nobody has waited for.
bool Running(int pid) {
  std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows the program name, which stands in parentheses and may contain a ")"
  // itself. In "12 (a) b) S 1" the last ")" is the right one, and the S is two characters on. A
  // process that is gone has no stat file, so the text is empty and nothing is found.
  std::size_t state = stat.rfind(')');
  return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] != 'Z';
}

std::string Source(const std::string& relative) {
  return std::string(SOURCE_DIR) + "/" + relative;
}

// The first words of a text as a reader sees them: lower case, without markup.
std::string FirstWords(const std::string& text, std::size_t count = 3) {
  std::istringstream words(text);
  std::string word, first;
  for (std::size_t n = 0; n < count && words >> word; ++n) {
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    first += (n ? " " : "") + word;
  }
  return first;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The items of the README's section `heading` ("- " begins one), each as its first words.
std::vector<std::string> ReadmeItems(const std::string& readme, const std::string& heading) {
  std::istringstream lines(readme.substr(readme.find("\n" + heading + "\n") + 1));
  std::vector<std::string> items;
  std::string line, item;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line) && line.rfind("## ", 0) != 0) {
    if (line.rfind("- ", 0) == 0) {
      if (!item.empty()) items.push_back(FirstWords(item));
      item = line.substr(2);
    } else if (!item.empty()) {
      item += " " + line;
    }
  }
  if (!item.empty()) items.push_back(FirstWords(item));
  for (std::string& text : items) text = Replaced(text, "`", "");
  return items;
}

// The items (".IP \(bu") of the manual page's section `heading`, each as its first words.
std::vector<std::string> ManualItems(const std::string& page, const std::string& heading) {
  std::istringstream lines(page.substr(page.find("\n.SH " + heading + "\n") + 1));
  std::vector<std::string> items;
  std::string line, item;
  bool inItem = false;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line) && line.rfind(".SH", 0) != 0) {
    if (line.rfind(".IP \\(bu", 0) == 0) {
      if (inItem) items.push_back(FirstWords(item));
      item.clear();
      inItem = true;
      continue;
    }
    if (!line.empty() && line[0] == '.') line = line.substr(std::min(line.find(' '), line.size()));
    for (const char* font : {"\\fB", "\\fR", "\\fI", "\""}) line = Replaced(line, font, "");
    item += " " + Replaced(Replaced(line, "\\-", "-"), "\\e", "\\");
  }
  if (inItem) items.push_back(FirstWords(item));
  return items;
}

}  // namespace

TEST(Documentation, EveryVariableTheProgramsReadIsNamedInTheirHelpReadmeAndManual) {
  TemporaryDrive drive;
  std::string vorlsetHelp =
      RunProgramIn(drive.root(), drive.root(), VORLSET_PATH, {"--help"}).output;
  std::string vorlcmdHelp =
      RunProgramIn(drive.root(), drive.root(), VORLCMD_PATH, {"--help"}).output;
  std::string readme = Read(Source("README.md")), vorlsetPage = Read(Source("man/vorlset.1")),
              vorlcmdPage = Read(Source("man/vorlcmd.1"));
  // vorlset has to document what is read anywhere under src, vorlcmd only what its own folders
  // read.
  std::set<std::string> all = VariablesRead({Source("src")});
  // What vorlcmd is built from.
  std::set<std::string> ofVorlcmd =
      VariablesRead({Source("src/dos"), Source("src/interpreter"), Source("src/process")});
  // If a pattern or a folder stopped matching, the loops below would pass over an empty set. These
  // known names make that fail.
  for (std::string expected : {"VORLANE_DRIVE_", "VORLANE_DOSBOX_CONF", "VORLANE_CURRENT",
                               "VORLANE_RESTART", "COMSPEC", "HOME", "TMPDIR", "NO_COLOR"})
    EXPECT_TRUE(all.count(expected)) << expected << " not found in the sources: the scan is blind";
  for (const std::string& variable : all) {
    SCOPED_TRACE(variable);
    EXPECT_NE(vorlsetHelp.find(variable), std::string::npos) << "vorlset --help";
    EXPECT_NE(readme.find(variable), std::string::npos) << "README.md";
    EXPECT_NE(vorlsetPage.find(variable), std::string::npos) << "vorlset.1";
  }
  for (const std::string& variable : ofVorlcmd) {
    SCOPED_TRACE(variable);
    EXPECT_NE(vorlcmdHelp.find(variable), std::string::npos) << "vorlcmd --help";
    EXPECT_NE(vorlcmdPage.find(variable), std::string::npos) << "vorlcmd.1";
  }
}

TEST(Documentation, VorlcmdHelpAndVersionPrintAndEndZero) {
  TemporaryDrive drive;
  struct Case {
    std::vector<std::string> arguments;
    int status;
    // Left empty for the failing cases, where any output matches and the status and the error text
    // decide.
    std::string output;  // what the output begins with
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Usage: vorlcmd /C COMMAND-LINE\n"},
      {{"--version"}, 0, "vorlcmd, the command interpreter of Vorlane Rev 6.0\n"},
      {{"--help", "x"}, 2, ""},
      {{}, 2, ""},
  };
  for (const Case& c : cases) {
    // The case without arguments has no first element to name.
    SCOPED_TRACE(c.arguments.empty() ? "nothing" : c.arguments[0]);
    RunResult run = RunProgramIn(drive.root(), drive.root(), VORLCMD_PATH, c.arguments);
    EXPECT_EQ(run.status, c.status);
    // Searching backwards from position 0 can match only there, so this tests the beginning of the
    // output.
    EXPECT_EQ(run.output.rfind(c.output, 0), 0u) << run.output;
    if (c.status == 0) {
      EXPECT_EQ(run.error, "");
    } else {
      EXPECT_NE(run.error.find("vorlcmd --help"), std::string::npos);
    }
  }
}

// The README's two lines for a DOSBox that runs from the drive, run as they stand there: /b
// ends that DOSBox and starts a new one.
TEST(Documentation, TheReadmesDosboxRestartRestartsDosbox) {
  // "command" is built into the shell, so the lookup has to go through sh.
  if (RunProgramIn("/tmp", "/tmp", "/bin/sh", {"-c", "command -v dosbox"}).status != 0)
    GTEST_SKIP() << "DOSBox is not installed";
  std::string start, restart;
  std::istringstream readme(Read(Source("README.md")));
  for (std::string line; std::getline(readme, line);) {
    std::size_t text = line.find_first_not_of(' ');
    // A blank line has no first character, and compare would throw for a start position of npos.
    if (text == std::string::npos) continue;
    // The count must be the exact length of the text beside it, 32 here and 24 below; with any
    // other the two never compare equal. Indentation is dropped, so the lines may stand in an
    // indented block.
    if (line.compare(text, 32, "dosbox -conf ~/dos/dosbox.conf <") == 0) start = line.substr(text);
    if (line.compare(text, 24, "export VORLANE_RESTART='") == 0) restart = line.substr(text);
  }
  ASSERT_FALSE(start.empty() || restart.empty()) << "the README's lines are not found";

  TemporaryDrive drive;
  drive.makeFolder("home/dos");
  std::string home = drive.path("home"), starts = drive.path("STARTS.TXT");
  // The autoexec section mounts the test's drive as C: and appends one line to STARTS.TXT, so the
  // number of lines is the number of DOSBox starts. The unnamed stream closes at the end of the
  // statement, and the file is complete before DOSBox reads it.
  std::ofstream(home + "/dos/dosbox.conf")
      << "[sdl]\noutput=surface\n[mixer]\nnosound=true\n[autoexec]\nmount c " << drive.root()
      << "\necho started>>c:\\starts.txt\n";
  // HOME makes the ~ in the README's lines mean the test's own folder; the dummy SDL drivers let
  // DOSBox run without a display or sound.
  std::vector<std::string> environment = {"HOME=" + home, "SDL_VIDEODRIVER=dummy",
                                          "SDL_AUDIODRIVER=dummy"};
  auto startsSeen = [&](std::size_t count) {
    // Up to 300 * 100 ms, half a minute, for each start.
    for (int i = 0; i < 300; ++i) {
      std::string text = std::filesystem::exists(starts) ? Read(starts) : "";
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  // 0 when the file is missing or doesn't begin with a number.
  auto pidNow = [&] { return std::atoi(Read(home + "/dos/dosbox.pid").c_str()); };
  auto stop = [&] {
    // Only a positive pid may be signalled: kill with 0 would hit the test's own process group.
    if (int pid = pidNow(); pid > 0) kill(pid, SIGKILL);
  };

  ASSERT_EQ(RunProgramIn(drive.root(), drive.root(), "/bin/sh", {"-c", start}, environment).status,
            0);
  if (!startsSeen(1)) {
    // DOSBox may be running even though its autoexec left no line, so it is stopped before the
    // test is skipped.
    stop();
    GTEST_SKIP() << "DOSBox cannot run here";
  }
  // Taken before /b runs, since the restart is expected to put another pid in the file.
  int first = pidNow();
  // The export line, run by the shell, gives the value that vorlset is handed.
  std::string value =
      RunProgramIn(drive.root(), drive.root(), "/bin/sh",
                   {"-c", restart + "; printf %s \"$VORLANE_RESTART\""}, environment)
          .output;
  environment.push_back("VORLANE_RESTART=" + value);
  RunResult run = RunProgramIn(drive.root(), drive.root(), VORLSET_PATH, {"/b"}, environment);
  EXPECT_EQ(run.status, 0) << run.error;
  // One line from the first start and one from the restart.
  EXPECT_TRUE(startsSeen(2)) << "no second DOSBox started";
  EXPECT_NE(pidNow(), first);
  EXPECT_FALSE(Running(first)) << "the first DOSBox still runs";
  // Ends the DOSBox that the pid file names now, so that the test leaves none running on a drive
  // about to go away.
  stop();
}

// Every difference from DOS that the README lists is in the manual page too, in its order.
TEST(Documentation, TheManualPageListsEveryDifferenceFromDosThatTheReadmeLists) {
  std::vector<std::string> readme =
      ReadmeItems(Read(Source("README.md")), "## Where it differs from DOS");
  std::vector<std::string> manual =
      ManualItems(Read(Source("man/vorlset.1")), "DIFFERENCES FROM DOS");
  ASSERT_GT(readme.size(), 20u);  // the section was found and read
  EXPECT_EQ(manual, readme);
}
