/*
 * Prints the syntax help, waits for a line at the keyboard, then lists the configurations and ends
 * the program. ShowUsage drives this path; ListConfigurations clears the screen and prints a
 * banner itself, so it needs nothing drawn before it. DescriptionOf supplies each entry's text
 * from that level's bootexec file. The files share one channel, so each is closed before the next
 * is opened.
 */
#include "platform/console.h"
#include "platform/ending.h"
#include "platform/textfile.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"

using namespace platform;
using namespace switching;

namespace switching {

namespace {

constexpr ChannelNumber kChannel = 1;

constexpr const char* kUsageText[] = {
    "",
    "syntax is:  vorlset [configuration number]",
    "",
    "   example:  vorlset 001",
    "",
    "             would set configurations for BootCfg.001 and BootExec.001, etc",
    "",
    "",
    "to configure INI files as well the",
    "",
    "syntax is:  vorlset [windows directory] [configuration number]",
    "",
    "   example:  vorlset c:\\windows 001",
    "",
};

constexpr const char* kPrompt = "             press any key to view configurations ";

// The list: two columns of five, from row 12.
constexpr long kFirstListRow = 12;
constexpr long kListColumns[] = {5, 45};
constexpr std::size_t kEntriesPerColumn = 5;

}  // namespace

void ShowUsage() {
  for (const char* line : kUsageText) PrintLine(line);
  Text typed = ReadKeyboardLine(kPrompt, At(0x0401));
  (void)typed;  // any entry continues to the list
  PrintLine("");
  ListConfigurations();
  EndProgram();
}

// Drops a leading "rem" or "REM" but keeps what follows, blank included: "rem Games" becomes "
// Games". Mixed case such as "Rem" stays.
Text DescriptionOf(const Text& level) {
  OpenForReading(JoinTexts({"bootexec.", level}, At(0x0408)), kChannel, At(0x0402));
  Text description = ReadTextItem(kChannel, At(0x0403));
  CloseFile(kChannel, At(0x0404));
  Text remark = FirstCharacters(description, 3, At(0x0405));
  if (remark == "rem" || remark == "REM")
    description = LastCharacters(description, LengthOf(description) - 3, At(0x0406));
  return description;
}

void ListConfigurations() {
  ClearScreen();
  PrintBanner(4);
  for (std::size_t entry = 0; entry < kLevels.size(); ++entry) {
    AdviseOnListEntry(kLevels[entry]);
    Text description = DescriptionOf(kLevels[entry]);
    // Entry 7 goes to row 12 + 7 % 5 = 14 and column kListColumns[7 / 5] = 45. Two columns hold
    // ten entries, so kLevels must not grow past ten without another column here.
    PlaceCursor(kFirstListRow + static_cast<long>(entry % kEntriesPerColumn),
                kListColumns[entry / kEntriesPerColumn], At(0x0407));
    PrintText(JoinTexts({"[", kLevels[entry], "]"}, At(0x0409)));
    PrintLine(description);
  }
}

}  // namespace switching
