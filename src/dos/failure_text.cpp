#include "dos/failure_text.h"

namespace dos {

std::string_view DosMessageText(DosMessage message) {
  switch (message) {
    case DosMessage::InvalidDrive:
      return "Invalid drive specification";
    case DosMessage::PathNotFound:
      return "Path not found";
    case DosMessage::FileNotFound:
      return "File not found";
    case DosMessage::AccessDenied:
      return "Access denied";
    case DosMessage::InsufficientDiskSpace:
      return "Insufficient disk space";
    case DosMessage::FileCreationError:
      return "File creation error";
    case DosMessage::VerifyError:
      return "Verify error";
    case DosMessage::ReadError:
      return "Read error";
    case DosMessage::TooManyOpenFiles:
      return "Too many open files";
  }
  return {};
}

std::string DosMessageInSentence(DosMessage message) {
  std::string words(DosMessageText(message));
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] += 'a' - 'A';
  return words;
}

DosMessage ReplaceMessage(ReplaceOutcome outcome) {
  switch (outcome) {
    case ReplaceOutcome::NoSpace:
      return DosMessage::InsufficientDiskSpace;
    case ReplaceOutcome::AccessDenied:
      return DosMessage::AccessDenied;
    case ReplaceOutcome::VerifyError:
      return DosMessage::VerifyError;
    case ReplaceOutcome::ReadError:
      return DosMessage::ReadError;
    case ReplaceOutcome::NoFreeHandle:
      return DosMessage::TooManyOpenFiles;
    default:
      return DosMessage::FileCreationError;
  }
}

std::string_view FileErrorText(FileError error) {
  switch (error) {
    case FileError::BadName:
      return "not a valid DOS name";
    case FileError::NoSuchDrive:
      return "no such drive";
    case FileError::AccessRefused:
    case FileError::Locked:
      return "access refused";
    case FileError::NoMemory:
      return "out of memory";
    default:
      return "cannot be read";
  }
}

}  // namespace dos
