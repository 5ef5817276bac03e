#pragma once
// What a drive's operation answers, all in one value: how it went, what it made or counted, and,
// where the drive can say more than the code does, a line for the host user that names the
// drive's file (the caller decides where that line goes). `code` alone says whether it was
// done; an empty `problem` says only that the drive had nothing to add.

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "dos/file_error.h"

namespace dos {

template <class Code, class Value = std::monostate>
struct DriveResult {
  DriveResult() = default;
  DriveResult(Code code, Value value = {}, std::string problem = {})
      : code(code), value(std::move(value)), problem(std::move(problem)) {}

  Code code{};  // the enumeration's first value (FileError::None, ReplaceOutcome::Done): done
  Value value{};
  std::string problem;
};

using FileResult = DriveResult<FileError>;
// Null exactly where the code is no success.
template <class T>
using Opened = DriveResult<FileError, std::unique_ptr<T>>;

}  // namespace dos
