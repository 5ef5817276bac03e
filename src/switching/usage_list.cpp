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

void ShowUsage(RunContext& context) {
  for (const char* line : kUsageText) PrintLine(context, line);
  Text typed = ReadKeyboardLine(context, kPrompt, At(0x0401));
  (void)typed;  // any entry continues to the list
  PrintLine(context, "");
  ListConfigurations(context);
  EndProgram(context);
}

Text DescriptionOf(RunContext& context, const Text& level) {
  OpenForReading(context, JoinTexts(context, {"bootexec.", level}, At(0x0408)), kChannel,
                 At(0x0402));
  Text description = ReadTextItem(context, kChannel, At(0x0403));
  CloseFile(context, kChannel, At(0x0404));
  Text remark = FirstCharacters(context, description, 3, At(0x0405));
  if (remark == "rem" || remark == "REM")
    description = LastCharacters(context, description, LengthOf(description) - 3, At(0x0406));
  return description;
}

void ListConfigurations(RunContext& context) {
  ClearScreen(context);
  PrintBanner(context, 4);
  for (std::size_t entry = 0; entry < kLevels.size(); ++entry) {
    AdviseOnListEntry(context, kLevels[entry]);
    Text description = DescriptionOf(context, kLevels[entry]);
    PlaceCursor(context, kFirstListRow + static_cast<long>(entry % kEntriesPerColumn),
                kListColumns[entry / kEntriesPerColumn], At(0x0407));
    PrintText(context, JoinTexts(context, {"[", kLevels[entry], "]"}, At(0x0409)));
    PrintLine(context, description);
  }
}

}  // namespace switching
