/*
 * Turns an advice value and its parts into a finished line for the user: a fixed table pairs the
 * values with templates, and one function finds the template and fills in the parts. The places
 * are marked %1, %2 and so on, so a caller must give its parts in the order the template numbers
 * them. Nothing is kept between calls, and the result owns its characters.
 */
#include "switching/program_texts.h"

using namespace platform;
using namespace switching;

namespace switching {

namespace {

struct AdviceRow {
  Advice advice;
  const char* text;
};

// Rows are found by their advice value, so their order is free. LookedFor, InFolders and
// AsRunnable are pieces set into other texts; each brings its own leading blank, so an empty piece
// leaves no gap in the line around it.
constexpr AdviceRow kAdvice[] = {
    {Advice::BootBackupFailed, "the backup of %1 failed, so neither boot file was switched"},
    {Advice::IniBackupFailed, "the backup of %1 failed, so no INI file was switched"},
    {Advice::NotInFolder,
     "%1 is not in %2, which holds %3; run vorlset in the folder that holds %1"},
    {Advice::BootSwitchedIniNot,
     "the boot files were switched to %1 and the INI files were not: %2; vorlset --undo puts "
     "the boot files back"},
    {Advice::IniNotSwitched, "the INI files were not switched: %1"},
    {Advice::NoSuchFolder, "there is no folder %1"},
    {Advice::NoSettingsFile, "%1 holds no tazmir.ini"},
    {Advice::NoConfiguration, "%1 names no configuration (001 to 010)"},
    {Advice::ListNeedsEveryBootexec,
     "%1 is not in %2: the list needs all ten bootexec files (one holding a REM line will do)"},
    {Advice::BackslashTaken,
     "%1 has no backslash after its colon: the shell took the backslash; quote DOS paths: "
     "'c:\\windows'"},
    {Advice::BareLineFeeds,
     "%1 (now %2) ends its lines in LF alone, and DOS reads such a file as one line; convert %1 "
     "with unix2dos and switch again"},
    {Advice::DriverMissingAtStart,
     "at start DOS says \"Bad or missing %1\" and goes on without it"},
    {Advice::ShellMissingAtStart,
     "DOS will not start: it says \"Bad or missing Command Interpreter\" and waits for the "
     "name of another"},
    {Advice::ProgramMissingAtStart,
     "at start DOS says \"Bad command or file name\" and goes on with the next line"},
    {Advice::LookedFor, " (looked for%1%2)"},
    {Advice::InFolders, " in %1"},
    {Advice::AsRunnable, " as .COM, .EXE and .BAT"},
    {Advice::CheckMissing, "%1 line %2: %3: missing%4; %5"},
    {Advice::CheckNoDrive, "%1 line %2: %3: not checked: no drive %4"},
    {Advice::CheckUnread,
     "%1: not in this folder (or it cannot be read): a switch to %2 fails its copy, and "
     "nothing it names was checked"},
    {Advice::CheckSummary, "configuration %1 names %2 files: %3 missing, %4 not checked"},
    {Advice::MissingAfterSwitch,
     "%1 line %2 (from %3): %4 is not on the drives%5: %6; vorlset --undo puts the "
     "boot files back"},
    {Advice::MissingBeforeSwitch,
     "%1 line %2: %3 is not on the drives%4: after a switch to it, %5"},
    {Advice::ListNamesMissingFiles,
     "names %1 missing file(s), the first %2 (%3 line %4): vorlset --check %5 names them all"},
    {Advice::CommandTailTooLong,
     "the command line is %1 characters long, and a DOS command line holds at most %2: "
     "nothing was read or written"},
    {Advice::MissingInFolder, "%1 is missing in %2, which holds %3 of the same configuration"},
    {Advice::EmptyWindowsDir,
     "the current drive's root folder \\ (the Windows directory is empty)"},
};

}  // namespace

std::string AdviceText(Advice advice, std::initializer_list<std::string_view> parts) {
  // Stays empty when no row matches; the result is then an empty string.
  std::string_view text;
  for (const AdviceRow& row : kAdvice)
    if (row.advice == advice) text = row.text;
  std::string line;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char next = at + 1 < text.size() ? text[at + 1] : 0;
    // The index of the part a digit names: '1' gives 0, '9' gives 8. The 9 for anything else fails
    // the size test below as long as at most nine parts are given.
    std::size_t part = next >= '1' && next <= '9' ? static_cast<std::size_t>(next - '1') : 9;
    // A % without a digit, or with a number beyond the parts given, is copied as it stands. An
    // inserted part is not scanned again, so a "%1" inside a file name survives.
    if (text[at] == '%' && part < parts.size()) {
      line += parts.begin()[part];
      ++at;
    } else {
      line += text[at];
    }
  }
  return line;
}

}  // namespace switching
