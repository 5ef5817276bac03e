#include "interpreter/copy_command.h"

#include <sys/stat.h>

#include <optional>

namespace vorlcmd {

namespace {

constexpr char kCtrlZ = 0x1A;

std::string LastComponent(std::string_view name) {
  std::size_t cut = name.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

struct Failure {
  Message message;
  std::string detail;
};

CommandResult Report(const Failure& failure) {
  CommandResult result;
  result.standardError = MessageText(failure.message, failure.detail) + "\r\n";
  if (CountLineFollows(failure.message))
    result.standardOutput = MessageText(Message::FilesCopied, {}, 0) + "\r\n";
  result.exitStatus = 1;
  return result;
}

std::optional<Failure> PathFailure(const dos::ResolvedName& resolved) {
  switch (resolved.error) {
    case dos::FileError::None:
      return std::nullopt;
    case dos::FileError::NoSuchDrive:
      return Failure{Message::InvalidDrive, {}};
    case dos::FileError::NoSuchDirectory:
      return Failure{Message::PathNotFound, {}};
    default:
      return Failure{Message::FileCreationError, {}};
  }
}

// The source's bytes, binary or up to the first Ctrl-Z, and where it lies.
std::optional<Failure> ReadSource(const dos::DriveTable& drives, const CopyName& source,
                                  std::string& content, dos::ResolvedName& resolved) {
  std::string typed = dos::UpperCaseName(source.name);
  resolved = drives.resolve(source.name);
  if (resolved.error == dos::FileError::NoSuchDrive ||
      resolved.error == dos::FileError::NoSuchDirectory)
    return PathFailure(resolved);
  if (resolved.error != dos::FileError::None || resolved.device || !resolved.exists ||
      resolved.isFolder)
    return Failure{Message::FileNotFound, typed};
  dos::FileError error = dos::FileError::None;
  std::unique_ptr<dos::ReadableFile> file = drives.openForReading(resolved, error);
  if (!file) {
    bool refused = error == dos::FileError::AccessRefused || error == dos::FileError::Locked;
    return Failure{refused ? Message::AccessDenied : Message::FileNotFound, typed};
  }
  unsigned char buffer[64 * 1024];
  for (;;) {
    long got = file->read(buffer, sizeof buffer, error);
    if (got < 0) return Failure{Message::AccessDenied, typed};
    if (got == 0) break;
    content.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
  }
  if (source.mode == TransferMode::Ascii)
    content.resize(std::min(content.size(), content.find(kCtrlZ)));
  return std::nullopt;
}

// The destination: a file, a folder that gets the source's name, or the current directory.
std::optional<Failure> FindDestination(const dos::DriveTable& drives, const ParsedLine& parsed,
                                       dos::ResolvedName& destination) {
  const std::string& source = parsed.names.front().name;
  std::string name = parsed.names.size() > 1 ? parsed.names.back().name : ".";
  destination = drives.resolve(name);
  if (destination.error == dos::FileError::None && !destination.device && destination.isFolder) {
    std::string inside = name;
    if (inside.back() != '\\' && inside.back() != '/' && inside.back() != ':') inside += '\\';
    destination = drives.resolve(inside + LastComponent(source));
  }
  if (destination.device) return Failure{Message::FileCreationError, {}};
  if (std::optional<Failure> failure = PathFailure(destination)) return failure;
  if (destination.isFolder) return Failure{Message::FileCreationError, {}};
  return std::nullopt;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<Failure> Copy(const ParsedLine& parsed, const dos::DriveTable& drives) {
  if (parsed.names.empty()) return Failure{Message::RequiredParameterMissing, {}};
  if (parsed.names.size() > 2)
    return Failure{Message::TooManyParameters, dos::UpperCaseName(parsed.names[2].name)};
  const CopyName& source = parsed.names.front();
  std::string content;
  dos::ResolvedName sourceFile;
  if (std::optional<Failure> failure = ReadSource(drives, source, content, sourceFile))
    return failure;
  dos::ResolvedName destination;
  if (std::optional<Failure> failure = FindDestination(drives, parsed, destination)) return failure;
  if (SameFile(sourceFile.hostPath(), destination.hostPath()))
    return Failure{Message::CopiedOntoItself, {}};
  bool asciiDestination =
      parsed.names.size() > 1 && parsed.names.back().mode == TransferMode::Ascii;
  if (asciiDestination) content += kCtrlZ;
  std::string destinationName =
      dos::UpperCaseName(parsed.names.size() > 1 ? parsed.names.back().name : source.name);
  switch (drives.replaceFile(destination, content, parsed.verify)) {
    case dos::ReplaceOutcome::Done:
      return std::nullopt;
    case dos::ReplaceOutcome::NoSpace:
      return Failure{Message::InsufficientDiskSpace, {}};
    case dos::ReplaceOutcome::AccessDenied:
      return Failure{Message::AccessDenied, destinationName};
    case dos::ReplaceOutcome::VerifyError:
      return Failure{Message::VerifyError, {}};
    case dos::ReplaceOutcome::CreationError:
      break;
  }
  return Failure{Message::FileCreationError, {}};
}

}  // namespace

CommandResult CarryOut(const ParsedLine& parsed, const dos::DriveTable& drives) {
  switch (parsed.kind) {
    case ParsedLine::Kind::Empty:
      return {};
    case ParsedLine::Kind::Refused:
      return Report({parsed.refusal, parsed.refusalDetail});
    case ParsedLine::Kind::Copy:
      break;
  }
  if (std::optional<Failure> failure = Copy(parsed, drives)) return Report(*failure);
  return {MessageText(Message::FilesCopied, {}, 1) + "\r\n", {}, 0};
}

}  // namespace vorlcmd
