#pragma once
// Everything vorlcmd says, worded as DOS words it.

#include <string>
#include <string_view>

namespace interpreter {

enum class Message {
  FilesCopied,   // the count line, on standard output
  FileNotFound,  // "- NAME"
  PathNotFound,
  InvalidDrive,
  CopiedOntoItself,
  InsufficientDiskSpace,
  AccessDenied,  // "- NAME"
  FileCreationError,
  VerifyError,
  BadCommand,
  InvalidSwitch,      // "- /X"
  TooManyParameters,  // "- NAME"
  RequiredParameterMissing,
  PipesNotSupported,
  AppendNotSupported,
  DeviceRefused,  // "- NAME": a DOS device (CON, COM1, ...) that this host has no stand-in for
  TooManyOpenFiles,
};

// The message's line, without its line end. `detail` follows " - " where the message has one;
// `count` is used by the count line.
std::string MessageText(Message message, std::string_view detail = {}, int count = 0);
// DOS prints "0 file(s) copied" after these failures, and nothing after the others.
bool CountLineFollows(Message message);

}  // namespace interpreter
