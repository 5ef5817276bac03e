/*
 * Gives failures their words. The table kMessages is searched both ways, by message for its text
 * and by outcome for its message, so one row ties a DOS line to the replacement failure it
 * reports. DosMessageInSentence reuses that text with a small first letter, while FileErrorText
 * has wording of its own.
 */
#include "dos/failure_text.h"

#include <optional>

namespace dos {

namespace {

// Each of DOS's messages, and the end of a replacement that DOS tells with it.
struct MessageRow {
  DosMessage message;
  std::string_view text;
  // Empty where no replacement ends with this message; an empty optional equals no outcome, so
  // ReplaceMessage passes over the row.
  std::optional<ReplaceOutcome> outcome;
};

constexpr MessageRow kMessages[] = {
    {DosMessage::InvalidDrive, "Invalid drive specification", std::nullopt},
    {DosMessage::PathNotFound, "Path not found", std::nullopt},
    {DosMessage::FileNotFound, "File not found", std::nullopt},
    {DosMessage::AccessDenied, "Access denied", ReplaceOutcome::AccessDenied},
    {DosMessage::InsufficientDiskSpace, "Insufficient disk space", ReplaceOutcome::NoSpace},
    {DosMessage::FileCreationError, "File creation error", ReplaceOutcome::CreationError},
    {DosMessage::VerifyError, "Verify error", ReplaceOutcome::VerifyError},
    {DosMessage::ReadError, "Read error", ReplaceOutcome::ReadError},
    {DosMessage::TooManyOpenFiles, "Too many open files", ReplaceOutcome::NoFreeHandle},
};

}  // namespace

std::string_view DosMessageText(DosMessage message) {
  for (const MessageRow& row : kMessages)
    if (row.message == message) return row.text;
  return {};
}

std::string DosMessageInSentence(DosMessage message) {
  std::string words(DosMessageText(message));
  // Plain ASCII arithmetic, whatever the locale: 'I' (73) plus 32 is 'i' (105).
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] += 'a' - 'A';
  return words;
}

DosMessage ReplaceMessage(ReplaceOutcome outcome) {
  for (const MessageRow& row : kMessages)
    if (row.outcome == outcome) return row.message;
  // Reached by an outcome without a row, as Done is.
  return DosMessage::FileCreationError;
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
