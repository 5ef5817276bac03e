#include "platform/console.h"
#include "platform/ending.h"
#include "platform/textfile.h"
#include "switching/program_texts.h"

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

struct ListPlace {
  const char* file;
  const char* label;
  long row;
  long column;
};

constexpr ListPlace kConfigurationTable[] = {
    {"bootexec.001", "[001]", 12, 5},  {"bootexec.002", "[002]", 13, 5},
    {"bootexec.003", "[003]", 14, 5},  {"bootexec.004", "[004]", 15, 5},
    {"bootexec.005", "[005]", 16, 5},  {"bootexec.006", "[006]", 12, 45},
    {"bootexec.007", "[007]", 13, 45}, {"bootexec.008", "[008]", 14, 45},
    {"bootexec.009", "[009]", 15, 45}, {"bootexec.010", "[010]", 16, 45},
};

}  // namespace

void ShowUsage() {
  for (const char* line : kUsageText) PrintLine(line);
  Text typed = ReadKeyboardLine(kPrompt, At(0x0401));
  (void)typed;  // any entry continues to the list
  PrintLine("");
  ListConfigurations();
  EndProgram();
}

void ListConfigurations() {
  ClearScreen();
  PrintBanner(4);
  for (const ListPlace& place : kConfigurationTable) {
    OpenForReading(place.file, kChannel, At(0x0402));
    Text description = ReadTextItem(kChannel, At(0x0403));
    CloseFile(kChannel, At(0x0404));
    Text remark = FirstCharacters(description, 3, At(0x0405));
    if (remark == "rem" || remark == "REM")
      description = LastCharacters(description, LengthOf(description) - 3, At(0x0406));
    PlaceCursor(place.row, place.column, At(0x0407));
    PrintText(place.label);
    PrintLine(description);
  }
}
