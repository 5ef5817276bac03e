#pragma once
// The words for a file operation that failed, for every layer that reports one: DOS's own
// message on a line of its own ("Insufficient disk space"), or the same words after a file's
// name in a line for the host user ("C:\CONFIG.SYS: insufficient disk space").

#include <string>
#include <string_view>

#include "dos/drive.h"
#include "dos/file_error.h"

namespace dos {

enum class DosMessage {
  InvalidDrive,
  PathNotFound,
  FileNotFound,
  AccessDenied,
  InsufficientDiskSpace,
  FileCreationError,
  VerifyError,
  ReadError,
  TooManyOpenFiles,
};

// As DOS prints it.
std::string_view DosMessageText(DosMessage message);
// The same words to follow "NAME: ".
std::string DosMessageInSentence(DosMessage message);

// What DOS says when a replacement ends with `outcome` (not Done).
DosMessage ReplaceMessage(ReplaceOutcome outcome);
// Why a file could not be looked at, to follow "NAME: " (not None, NoSuchFile or
// NoSuchDirectory, which are told as a missing file).
std::string_view FileErrorText(FileError error);

}  // namespace dos
