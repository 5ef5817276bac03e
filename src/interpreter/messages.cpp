#include "interpreter/messages.h"

#include <cstdio>

namespace interpreter {

std::string MessageText(Message message, std::string_view detail, int count) {
  auto withDetail = [&](std::string_view text) {
    return std::string(text) + " - " + std::string(detail);
  };
  switch (message) {
    case Message::FilesCopied: {
      char line[48];
      std::snprintf(line, sizeof line, "%9d file(s) copied", count);
      return line;
    }
    case Message::FileNotFound:
      return withDetail("File not found");
    case Message::PathNotFound:
      return "Path not found";
    case Message::InvalidDrive:
      return "Invalid drive specification";
    case Message::CopiedOntoItself:
      return "File cannot be copied onto itself";
    case Message::InsufficientDiskSpace:
      return "Insufficient disk space";
    case Message::AccessDenied:
      return withDetail("Access denied");
    case Message::FileCreationError:
      return "File creation error";
    case Message::VerifyError:
      return "Verify error";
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
      return "Too many open files";
  }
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
    default:
      return false;
  }
}

}  // namespace interpreter
