/*
 * Carries out one parsed line and gathers its messages, exit status and host lines in a
 * CommandResult. CarryOut begins the redirection target, has Copy do the work, then writes the
 * count line to wherever the line sends it. Copy resolves and opens the source, begins the
 * destination's replacement, streams the bytes into it and commits last, so that leaving earlier
 * leaves the destination uncommitted. A step reports trouble as a Failure, with nullopt for
 * success; Add turns the Failure into text. A stop travels separately, through a flag, because it
 * has no message.
 */
#include "interpreter/copy_command.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "dos/drive_copy.h"
#include "process/test_pause.h"

namespace interpreter {

namespace {

constexpr unsigned char kCtrlZ = 0x1A;
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kCopyPiece = 16 * 1024 * 1024;  // a signal ends the copy within one

// Cuts after the last separator or drive colon: "C:\DIR\A.TXT" and "C:A.TXT" both give "A.TXT". A
// name without any of them comes back whole.
std::string LastComponent(std::string_view name) {
  std::size_t cut = name.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

struct Failure {
  Message message;
  std::string detail;
};

// Takes an empty string as no problem, so callers pass on each problem field unchecked. Lines keep
// the order in which they were first seen.
void Note(std::vector<std::string>& problems, const std::string& problem) {
  if (!problem.empty() && std::find(problems.begin(), problems.end(), problem) == problems.end())
    problems.push_back(problem);
}

std::optional<Failure> PathFailure(const dos::ResolvedName& resolved) {
  switch (resolved.error) {
    case dos::FileError::None:
      return std::nullopt;
    case dos::FileError::NoSuchDrive:
      return Failure{Message::InvalidDrive, {}};
    case dos::FileError::NoSuchDirectory:
      return Failure{Message::PathNotFound, {}};
    case dos::FileError::NoFreeHandle:
      return Failure{Message::TooManyOpenFiles, {}};
    // Errors without a message of their own count as a failed creation, which suits a destination;
    // CheckSource therefore passes on only the three errors named above.
    default:
      return Failure{Message::FileCreationError, {}};
  }
}

std::optional<Failure> CheckSource(const dos::ResolvedName& source, const std::string& typed) {
  if (source.device == dos::Device::Other)
    return Failure{Message::DeviceRefused, source.deviceName};
  if (source.device == dos::Device::Null) return std::nullopt;  // reads as an empty file
  // These keep their own messages and so must be tested before the catch-all below, which would
  // turn them into "file not found".
  if (source.error == dos::FileError::NoSuchDrive ||
      source.error == dos::FileError::NoSuchDirectory ||
      source.error == dos::FileError::NoFreeHandle)
    return PathFailure(source);
  // A name that leads out of the drives is a file that is not there.
  if (source.error != dos::FileError::None || source.outside || !source.exists || source.isFolder)
    return Failure{Message::FileNotFound, typed};
  return std::nullopt;
}

// The destination: a file, a folder that gets the source's name, or the current directory.
// Its replacement is begun as it is found, unless `begin` is false or it is the file `source`.
std::optional<Failure> FindDestination(const dos::DriveTable& drives, const ParsedLine& parsed,
                                       const std::string& typed, bool begin,
                                       const dos::FileIdentity& source, dos::BegunName& destination,
                                       std::vector<std::string>& problems) {
  auto find = [&](const std::string& name) {
    destination =
        begin ? drives.resolveAndBeginReplace(name, source) : dos::BegunName{drives.resolve(name)};
    Note(problems, destination.name.problem);
  };
  const std::string& sourceName = parsed.names.front().name;
  std::string name = parsed.names.size() > 1 ? parsed.names.back().name : ".";
  find(name);
  // A reference into `destination`, not a copy: after the second find below, the checks that
  // follow judge the name inside the folder.
  const dos::ResolvedName& found = destination.name;
  if (found.error == dos::FileError::None && found.device == dos::Device::None && !found.outside &&
      found.isFolder) {
    std::string inside = name;
    // "SUB" becomes "SUB\A.TXT", while "C:" becomes "C:A.TXT", without a backslash that would mean
    // the root instead of the drive's current directory. The name is never empty here, as a token
    // has at least one character.
    if (inside.back() != '\\' && inside.back() != '/' && inside.back() != ':') inside += '\\';
    find(inside + LastComponent(sourceName));
  }
  if (found.device == dos::Device::Other) return Failure{Message::DeviceRefused, found.deviceName};
  if (found.device == dos::Device::Null) return std::nullopt;
  if (std::optional<Failure> failure = PathFailure(found)) return failure;
  if (found.outside) return Failure{Message::AccessDenied, typed};
  // Reached when the name inside the folder is itself a folder; the search goes down one level
  // only.
  if (found.isFolder) return Failure{Message::FileCreationError, {}};
  return std::nullopt;
}

// Words the outcome of beginning, writing or committing a replacement. A read error names the
// source and a refused access the destination, so both names are needed.
std::optional<Failure> ReplaceFailure(dos::ReplaceOutcome outcome, const std::string& source,
                                      const std::string& destination) {
  switch (outcome) {
    case dos::ReplaceOutcome::Done:
      return std::nullopt;
    case dos::ReplaceOutcome::NoSpace:
      return Failure{Message::InsufficientDiskSpace, {}};
    case dos::ReplaceOutcome::AccessDenied:
      return Failure{Message::AccessDenied, destination};
    case dos::ReplaceOutcome::VerifyError:
      return Failure{Message::VerifyError, {}};
    case dos::ReplaceOutcome::ReadError:
      return Failure{Message::AccessDenied, source};
    case dos::ReplaceOutcome::NoFreeHandle:
      return Failure{Message::TooManyOpenFiles, {}};
    case dos::ReplaceOutcome::CreationError:
      break;
  }
  return Failure{Message::FileCreationError, {}};
}

// Streams the source into the replacement, block by block: up to its first Ctrl-Z in ASCII
// mode. Nothing when `stop` ended it first.
std::optional<dos::ReplaceOutcome> Stream(dos::ReadableFile& source, dos::Replacement& into,
                                          bool ascii, bool (*stop)()) {
  // A binary source goes as it is: the drive copies it itself where it can.
  if (!ascii) {
    // Stopped and Finished settle the copy. Any other ending goes on to the loop below, which also
    // serves ASCII copies.
    dos::DriveCopy copy = dos::CopyByTheDrive(source, into, kCopyPiece, stop);
    if (copy.ended == dos::DriveCopy::Ended::Stopped) return std::nullopt;
    if (copy.ended == dos::DriveCopy::Ended::Finished) return copy.outcome;
  }
  auto block = std::make_unique_for_overwrite<unsigned char[]>(kBlockSize);
  for (;;) {
    // Asked before each read, so a stop waits for at most one block of this loop; `stop` may be
    // null.
    if (stop && stop()) return std::nullopt;
    dos::ReadResult got = source.read(block.get(), kBlockSize);
    if (got.code != dos::FileError::None) return dos::ReplaceOutcome::ReadError;
    if (got.value == 0) return dos::ReplaceOutcome::Done;
    std::size_t size = got.value;
    unsigned char* end = block.get() + size;
    // `ctrlZ` marks where the data ends. In binary mode, or when memchr finds nothing, that is the
    // end of the block and all of it is written. With a Ctrl-Z at index 4 of a 10-byte block, 4
    // bytes are written and the copy is Done; at index 0 nothing more is written.
    auto* ctrlZ = ascii ? static_cast<unsigned char*>(std::memchr(block.get(), kCtrlZ, size)) : end;
    if (!ctrlZ) ctrlZ = end;
    size = static_cast<std::size_t>(ctrlZ - block.get());
    if (size > 0)
      if (dos::ReplaceOutcome outcome = into.write(block.get(), size);
          outcome != dos::ReplaceOutcome::Done)
        return outcome;
    if (ctrlZ != end) return dos::ReplaceOutcome::Done;
  }
}

// Nothing and `stopped` set when `stop` ended the copy unfinished.
std::optional<Failure> Copy(const ParsedLine& parsed, const dos::DriveTable& drives, bool (*stop)(),
                            bool& stopped, std::vector<std::string>& problems) {
  if (parsed.names.empty()) return Failure{Message::RequiredParameterMissing, {}};
  if (parsed.names.size() > 2)
    return Failure{Message::TooManyParameters, dos::UpperCaseName(parsed.names[2].name)};
  const CopyName& source = parsed.names.front();
  // The upper-cased names serve the messages and the test pause; the drives are given the names as
  // typed. With a single name, the destination is reported under the source's name.
  std::string sourceName = dos::UpperCaseName(source.name);
  std::string destinationName =
      dos::UpperCaseName(parsed.names.size() > 1 ? parsed.names.back().name : source.name);

  // Each name found once: the source opened as it is found, the destination begun so.
  dos::OpenedName sourceFile = drives.resolveAndOpen(source.name);
  Note(problems, sourceFile.name.problem);
  if (std::optional<Failure> failure = CheckSource(sourceFile.name, sourceName)) return failure;
  dos::OpenResult& opened = sourceFile.opened;
  // Stays empty for the null device, which has no file that the destination could coincide with.
  dos::FileIdentity sourceIdentity;
  if (sourceFile.name.device == dos::Device::None) sourceIdentity = sourceFile.name.identity;
  dos::BegunName destination;
  // A source that did not open makes this a mere lookup: no replacement is begun, yet a bad
  // destination is still reported ahead of the source's open error.
  if (std::optional<Failure> failure =
          FindDestination(drives, parsed, destinationName, opened.value != nullptr, sourceIdentity,
                          destination, problems))
    return failure;
  // Must precede the checks of `opened` and `begun`: no replacement is begun over the source
  // itself, and the missing one would otherwise be reported as some other failure.
  if (drives.sameFile(sourceFile.name, destination.name))
    return Failure{Message::CopiedOntoItself, {}};

  Note(problems, opened.problem);
  if (!opened.value) {
    dos::FileError error = opened.code;
    if (error == dos::FileError::NoFreeHandle) return Failure{Message::TooManyOpenFiles, {}};
    // A file that exists but is refused or locked gives "access denied" with its name; the
    // remaining open errors read as a missing file.
    bool refused = error == dos::FileError::AccessRefused || error == dos::FileError::Locked;
    return Failure{refused ? Message::AccessDenied : Message::FileNotFound, sourceName};
  }
  dos::ReadableFile* file = opened.value.get();
  dos::BeginResult& begun = destination.begun;
  Note(problems, begun.problem);
  if (!begun.value) return ReplaceFailure(begun.code, sourceName, destinationName);
  dos::Replacement* replacement = begun.value.get();
  // Told before the first byte is written; commit below is given the same flag.
  replacement->willVerify(parsed.verify);
  std::optional<dos::ReplaceOutcome> streamed =
      Stream(*file, *replacement, source.mode == TransferMode::Ascii, stop);
  // Returning here drops `destination` and with it the uncommitted replacement.
  if (!streamed) {
    stopped = true;
    return std::nullopt;
  }
  // /A on the destination ends the new file with a Ctrl-Z: "COPY A B /A" adds one, "COPY A /A B"
  // does not. With one name the switch belongs to the source, so nothing is added.
  if (*streamed == dos::ReplaceOutcome::Done && parsed.names.size() > 1 &&
      parsed.names.back().mode == TransferMode::Ascii)
    streamed = replacement->write(&kCtrlZ, 1);
  if (*streamed == dos::ReplaceOutcome::Done) {
    // The temporary whole, the destination not yet replaced: a test may hold the copy here.
    process::PauseForTest(destinationName);
    // The last chance to stop: after commit the destination is replaced.
    if (stop && stop()) {
      stopped = true;
      return std::nullopt;
    }
    dos::ReplaceResult committed = replacement->commit(parsed.verify);
    Note(problems, committed.problem);
    // The commit's outcome takes the place of the stream's, so the return below words a failure
    // from either.
    streamed = committed.code;
  }
  return ReplaceFailure(*streamed, sourceName, destinationName);
}

// Sets both texts rather than appending, so it is called at most once per result.
void Add(CommandResult& result, const Failure& failure) {
  if (failure.message == Message::TooManyOpenFiles)
    Note(result.problems,
         "no free file descriptor: the limit of open files is reached (see ulimit -n)");
  result.standardError = MessageText(failure.message, failure.detail) + "\r\n";
  if (CountLineFollows(failure.message))
    result.standardOutput = MessageText(Message::FilesCopied, {}, 0) + "\r\n";
  result.exitStatus = 1;
}

}  // namespace

CommandResult CarryOut(const ParsedLine& parsed, const dos::DriveTable& drives, bool (*stop)()) {
  CommandResult result;
  if (parsed.kind == ParsedLine::Kind::Refused) {
    Add(result, {parsed.refusal, parsed.refusalDetail});
    return result;
  }
  if (parsed.kind == ParsedLine::Kind::Empty) return result;

  // The redirection target is made ready first: when it can't be, nothing is copied.
  std::unique_ptr<dos::Replacement> output;
  if (parsed.output.target == OutputRedirection::Target::File) {
    // Only begun here and committed at the end, so a copy that is stopped leaves this target
    // uncommitted.
    dos::BegunName redirected = drives.resolveAndBeginReplace(parsed.output.name);
    const dos::ResolvedName& target = redirected.name;
    dos::BeginResult& begun = redirected.begun;
    Note(result.problems, target.problem);
    Note(result.problems, begun.problem);
    output = std::move(begun.value);
    if (output) output->willVerify(false);
    if (!output) {
      // Handles can run out while the name is looked up or while the replacement is begun, and
      // each reports it in its own field.
      bool noHandle = target.error == dos::FileError::NoFreeHandle ||
                      begun.code == dos::ReplaceOutcome::NoFreeHandle;
      Add(result, {noHandle ? Message::TooManyOpenFiles : Message::FileCreationError, {}});
      // Add has just put "0 file(s) copied" there for either message; no copy was tried, so the
      // count line goes.
      result.standardOutput.clear();
      return result;
    }
  }

  bool stopped = false;
  std::optional<Failure> failure = Copy(parsed, drives, stop, stopped, result.problems);
  // No message and no count line, only status 1 and the host lines; `output` is dropped
  // uncommitted.
  if (stopped) return {{}, {}, 1, std::move(result.problems)};
  if (failure)
    Add(result, *failure);
  else
    result.standardOutput = MessageText(Message::FilesCopied, {}, 1) + "\r\n";

  // Only the count line is redirected; errors stay on standard error. For the null device `output`
  // is null and the text is simply dropped.
  if (parsed.output.target != OutputRedirection::Target::Inherited) {
    std::string text = std::move(result.standardOutput);
    result.standardOutput.clear();
    if (output) {
      dos::ReplaceResult written{
          output->write(reinterpret_cast<const unsigned char*>(text.data()), text.size())};
      // Committed only when the whole text was written; a failed commit then lands in the same
      // check as a failed write.
      if (written.code == dos::ReplaceOutcome::Done) written = output->commit(false);
      Note(result.problems, written.problem);
      if (written.code != dos::ReplaceOutcome::Done) {
        // Appended, as the copy may have left its own error here. The status becomes 1 even when
        // the file itself was copied.
        result.standardError += MessageText(Message::FileCreationError) + "\r\n";
        result.exitStatus = 1;
      }
    }
  }
  return result;
}

}  // namespace interpreter
