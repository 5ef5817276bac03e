#include "platform/console.h"
#include "platform/ending.h"
#include "platform/startup.h"
#include "switching/program_texts.h"

Text FormCommandLine(const Text& commandTail) {
  std::size_t start = commandTail.find_first_not_of(' ');
  if (start == Text::npos) return Text();
  std::size_t end = commandTail.find_first_of(std::string_view("\r\0", 2), start);
  Text line = commandTail.substr(start, end == Text::npos ? Text::npos : end - start);
  for (char& c : line)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return line;
}

static void PrintBanner() {
  PrintLine(kProgramTitle);
  PrintLine("");
  PrintLine(kCopyrightNotice);
  PrintLine(kRightsReserved);
  PrintLine("");
}

void RunMain() {
  ClearScreen();
  commandLine = FormCommandLine(CommandTail());
  long n = LengthOf(commandLine);
  if (n == 0) {
    PrintBanner();
    ShowUsage();
  }
  if (n > 3) {
    windowsDir = FirstCharacters(commandLine, n - 4);
    levelCode = LastCharacters(commandLine, 3);
  } else if (n == 3) {
    levelCode = commandLine;
  } else if (commandLine == "/B") {
    WarmRestart();
    EndProgram();
  }
  PrintBanner();
  BackupRootFiles();
  SwitchBootFiles();
  PrintLine("");
  PrintLine("");
  if (n > 3) SwitchWindowsIni();
  EndProgram();
}
