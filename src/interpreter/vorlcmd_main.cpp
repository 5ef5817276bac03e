// vorlcmd: carries out the command lines that vorlset hands to its command interpreter.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "dos/drives.h"
#include "interpreter/command_line.h"
#include "interpreter/copy_command.h"
#include "interpreter/messages.h"
#include "platform/write_all.h"

int main(int argc, char** argv) {
  std::string_view option = argc > 1 ? argv[1] : "";
  if (option != "/C" && option != "/c") {
    std::fputs("usage: vorlcmd /C command-line\n", stderr);
    return 2;
  }
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
    line += argv[i];
  }
  dos::DriveTable drives = dos::DriveTable::FromEnvironment();
  vorlcmd::ParsedLine parsed = vorlcmd::ParseCommandLine(line);
  vorlcmd::CommandResult result = vorlcmd::CarryOut(parsed, drives);
  WriteAll(STDERR_FILENO, result.standardError);
  switch (parsed.output.target) {
    case vorlcmd::OutputRedirection::Target::Inherited:
      WriteAll(STDOUT_FILENO, result.standardOutput);
      break;
    case vorlcmd::OutputRedirection::Target::NullDevice:
      break;
    case vorlcmd::OutputRedirection::Target::File: {
      dos::ResolvedName target = drives.resolve(parsed.output.name);
      if (target.error != dos::FileError::None || target.device || target.isFolder ||
          drives.replaceFile(target, result.standardOutput, false) != dos::ReplaceOutcome::Done) {
        WriteAll(STDERR_FILENO, MessageText(vorlcmd::Message::FileCreationError) + "\r\n");
        return 1;
      }
    }
  }
  return result.exitStatus;
}
