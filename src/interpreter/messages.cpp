/*
 * Words each Message as the text the interpreter prints and tells which failures are followed by a
 * count line. MessageText takes the texts of file failures from the table shared with the drives
 * and holds the command-line ones itself; callers add the CR LF.
 */
#include "interpreter/messages.h"

#include <cstdio>

#include "dos/failure_text.h"

namespace interpreter {

std::string MessageText(Message message, std::string_view detail, int count) {
  // Adds " - " even when the detail is empty, so callers must give a detail for the messages that
  // use this.
  auto withDetail = [&](std::string_view text) {
    return std::string(text) + " - " + std::string(detail);
  };
  // The words of a failed file operation are shared with the host lines about drives.
  auto words = [](dos::DosMessage m) { return std::string(dos::DosMessageText(m)); };
  switch (message) {
    case Message::FilesCopied: {
      char line[48];
      // The count is right-aligned in nine columns: 1 is printed after eight blanks. Even the
      // longest int, 11 characters, fits the buffer with the 15 that follow it.
      std::snprintf(line, sizeof line, "%9d file(s) copied", count);
      return line;
    }
    case Message::FileNotFound:
      return withDetail(words(dos::DosMessage::FileNotFound));
    case Message::PathNotFound:
      return words(dos::DosMessage::PathNotFound);
    case Message::InvalidDrive:
      return words(dos::DosMessage::InvalidDrive);
    case Message::CopiedOntoItself:
      return "File cannot be copied onto itself";
    case Message::InsufficientDiskSpace:
      return words(dos::DosMessage::InsufficientDiskSpace);
    case Message::AccessDenied:
      return withDetail(words(dos::DosMessage::AccessDenied));
    case Message::FileCreationError:
      return words(dos::DosMessage::FileCreationError);
    case Message::VerifyError:
      return words(dos::DosMessage::VerifyError);
    case Message::BadCommand:
      return "Bad command or file name";
    case Message::InvalidSwitch:
      return withDetail("Invalid switch");
    case Message::TooManyParameters:
      return withDetail("Too many parameters");
    case Message::RequiredParameterMissing:
      return "Required parameter missing";
    case Message::PipesNotSupported:
      return "Input redirection and pipes are not supported";
    case Message::AppendNotSupported:
      return "Appending redirection is not supported";
    case Message::DeviceRefused:
      return withDetail("Device not available");
    case Message::TooManyOpenFiles:
      return words(dos::DosMessage::TooManyOpenFiles);
  }
  // Reached only by a value outside the enumeration, as each Message has its case above.
  return {};
}

bool CountLineFollows(Message message) {
  switch (message) {
    case Message::FileNotFound:
    case Message::CopiedOntoItself:
    case Message::InsufficientDiskSpace:
    case Message::AccessDenied:
    case Message::FileCreationError:
    case Message::VerifyError:
    case Message::DeviceRefused:
    case Message::TooManyOpenFiles:
      return true;
    // A bad drive or path and the refusals of the parser end up here. A new Message does too until
    // it is listed above.
    default:
      return false;
  }
}

}  // namespace interpreter
