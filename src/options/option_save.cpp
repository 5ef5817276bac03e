// --save NNN: the live files become configuration NNN, by the switch's plan read backwards.

#include "dos/drives.h"
#include "options/drive_files.h"
#include "options/options.h"
#include "options/plain_output.h"
#include "platform/change_record.h"
#include "platform/drive_lock.h"
#include "platform/ending.h"
#include "process/held_signals.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"
#include "switching/switch_plan.h"

using namespace platform;
using namespace process;
using namespace switching;

namespace options {

namespace {

// The list shows a description from column 10 up to the next column (45) or the screen's end.
constexpr std::size_t kLongestDescription[] = {34, 29};

struct SaveRequest {
  std::string level;
  std::optional<std::string> windows;
  std::optional<std::string> description;
  bool replace = false;
  int refused = 0;  // the status of a run that the request ends
};

// Why the list would show `text` otherwise than as it is; empty when it would not.
std::string DescriptionProblem(const std::string& text, const std::string& level) {
  // Comparing as text works because the level has already been checked and has three digits: "005"
  // gets 34 characters, "006" gets 29.
  std::size_t longest = kLongestDescription[level > "005" ? 1 : 0];
  // This must stay ahead of the blank test, because front() and back() need at least one
  // character.
  if (text.empty()) return "it is empty";
  if (text.find(',') != std::string::npos) return "the list ends a description at a comma";
  if (text.find('"') != std::string::npos)
    return "the list reads a quote as the beginning or end of a quoted text";
  // The unsigned type matters: UTF-8 bytes such as 0xC3 would be negative as a signed char and
  // miss the upper bound.
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E)
      return "the list shows only printable ASCII characters as they are typed";
  if (text.front() == ' ' || text.back() == ' ')
    return "the list drops blanks at the beginning and the end";
  // Only ASCII gets this far, so the size in bytes is the number of characters.
  if (text.size() > longest)
    return "the list has room for " + std::to_string(longest) + " characters for " + level +
           ", and it has " + std::to_string(text.size());
  return "";
}

// Leading blanks and tabs and the case of the word do not matter, but the word must end after
// three letters: "  rem Games" is a remark, "REMOTE" is not.
bool IsRemarkLine(std::string_view line) {
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line.size() - start < 3) return false;
  std::string word = dos::UpperCaseName(line.substr(start, 3));
  return word == "REM" && (line.size() == start + 3 || line[start + 3] == ' ' ||
                           line[start + 3] == '\t' || line[start + 3] == '\r');
}

// What --save writes: the live file's bytes, with "REM TEXT" for the batch file's first line
// when it is given (an existing REM first line gets the text in place of its own, else the line
// is added before the others). Read block by block, twice: once to learn the first line, once
// while it is written.
class SavedContent : public dos::ByteSource {
 public:
  SavedContent(RunContext& context, const std::string& live,
               const std::optional<std::string>& description)
      : live_(live) {
    if (description) describe(context, *description);
    reader_.emplace(DriveTableOf(context), live_);
    SayHostLines(context, reader_->look());
  }
  dos::ReadResult read(unsigned char* buffer, std::size_t size) override {
    std::size_t given = 0;
    while (given < size) {
      if (rest_.empty()) {
        if (prefix_.size()) {
          rest_ = prefix_;
          prefix_ = {};
        } else {
          if (!reader_->file()) break;
          dos::ReadResult got = reader_->file()->read(block_, sizeof block_);
          if (got.code != dos::FileError::None) return {got.code};
          if (got.value == 0) break;
          rest_ = {reinterpret_cast<const char*>(block_), got.value};
          std::size_t skipped = std::min<std::uint64_t>(skip_, rest_.size());
          skip_ -= skipped;
          rest_.remove_prefix(skipped);
          continue;
        }
      }
      std::size_t count = std::min(size - given, rest_.size());
      std::copy_n(rest_.data(), count, buffer + given);
      if (!ctrlZSeen_) {
        std::string_view piece = rest_.substr(0, count);
        std::string_view text = UpToCtrlZ(piece);
        scan_.add(text);
        ctrlZSeen_ = text.size() < piece.size();
      }
      rest_.remove_prefix(count);
      given += count;
    }
    return {dos::FileError::None, given};
  }
  // What was given so far has a line feed that no CR comes before, up to the first Ctrl-Z.
  bool bareLineFeed() const { return scan_.found(); }

 private:
  void describe(RunContext& context, const std::string& text) {
    // The first line: where it ends, how, and enough of its beginning to tell a remark.
    constexpr std::size_t kKept = 64 * 1024;
    std::string first;
    std::uint64_t length = 0;
    bool newline = false, ctrlZ = false;
    char last = 0;
    ReadInBlocks(context, live_, [&](std::string_view block) {
      std::size_t end = block.find('\n');
      std::string_view line = block.substr(0, end);
      if (first.size() < kKept) first.append(line.substr(0, kKept - first.size()));
      ctrlZ = ctrlZ || line.find('\x1a') != std::string_view::npos;
      if (!line.empty()) last = line.back();
      length += line.size();
      newline = end != std::string_view::npos;
      return !newline;
    });
    bool crlf = length > 0 && last == '\r';
    if (crlf && first.size() == length) first.pop_back();
    std::string ending = !newline ? "" : crlf ? "\r\n" : "\n";
    if (IsRemarkLine(first) && !ctrlZ) {
      held_ = "REM " + text + ending;
      skip_ = length + (newline ? 1 : 0);
    } else {
      held_ = "REM " + text + "\r\n";
    }
    prefix_ = held_;
  }

  std::string live_;
  std::optional<DriveFileReader> reader_;
  std::string held_;         // the first line given in place of the file's own
  std::string_view prefix_;  // of `held_`, still to give
  std::string_view rest_;    // of the block at hand, still to give
  std::uint64_t skip_ = 0;   // bytes of the file not given
  unsigned char block_[64 * 1024];
  drivefiles::BareLineFeedScan scan_;
  bool ctrlZSeen_ = false;
};

// As DOS shows a name: a to z in upper case.
std::string Shown(const Text& name) {
  return ShownAsUtf8(dos::UpperCaseName(name));
}

// The request that the operands make, refused (with the run's status) when they make none.
SaveRequest ReadSaveRequest(RunContext& context, const std::vector<std::string>& operands) {
  SaveRequest request;
  auto refuse = [&](int status) {
    request.refused = status;
    return request;
  };
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < operands.size(); ++i) {
    if (operands[i] == "--replace") {
      request.replace = true;
    } else if (operands[i] == "--as") {
      if (++i == operands.size() || request.description)
        return refuse(UsageError("usage: vorlset --save NNN [DIR] [--as TEXT] [--replace]"));
      request.description = operands[i];
    } else if (BeginsWith(operands[i], "--")) {
      return refuse(UsageError("unknown option '" + operands[i] + "'"));
    } else {
      positional.push_back(operands[i]);
    }
  }
  if (positional.empty() || positional.size() > 2)
    return refuse(UsageError("usage: vorlset --save NNN [DIR] [--as TEXT] [--replace]"));
  request.level = positional[0];
  if (positional.size() == 2) request.windows = WindowsDirOf(context, positional[1]);
  if (!NamesConfiguration(request.level)) {
    WriteError("vorlset: '" + ShownAsUtf8(request.level) +
               "' names no configuration (001 to 010)\n");
    return refuse(kExitNoConfiguration);
  }
  if (request.description) {
    std::string why = DescriptionProblem(*request.description, request.level);
    if (!why.empty()) {
      WriteError("vorlset: the description '" + ShownAsUtf8(*request.description) +
                 "' would not be listed as it is: " + why + "\n");
      return refuse(kExitUsageError);
    }
  }
  return request;
}

// Refuses (with the run's status) a save that a missing live file would leave part-done, or
// that would overwrite a configuration without --replace.
int RefuseSave(RunContext& context, const std::vector<PlannedCopy>& copies,
               const SaveRequest& request) {
  std::vector<std::string> existing;
  bool missing = false;
  for (const PlannedCopy& copy : copies) {
    FileLook live = LookAt(context, copy.destination);
    if (!live.found()) {
      WriteError("vorlset: " + Shown(copy.destination) + ": " +
                 (live.missing ? std::string("no such file") : live.problem) + "\n");
      missing = true;
      continue;
    }
    if (LookAt(context, copy.source).found()) existing.push_back(Shown(copy.source));
  }
  if (missing) {
    WriteError("vorlset: nothing was saved\n");
    return kExitCommandFailed;
  }
  // Without its bootcfg file a number is free: a bootexec file alone is the placeholder that
  // the list screen needs (the history still keeps what is overwritten).
  if (!LookAt(context, copies[0].source).found()) existing.clear();
  if (!existing.empty() && !request.replace) {
    std::string names;
    for (const std::string& name : existing) names += (names.empty() ? "" : ", ") + name;
    WriteError("vorlset: configuration " + request.level + " exists (" + names +
               "); nothing was saved: --replace replaces it (the history keeps what it was)\n");
    return kExitCommandFailed;
  }
  return 0;
}

// Each live file saved whole as the configuration's file, the ending signals held.
int WriteSavedFiles(RunContext& context, const std::vector<PlannedCopy>& copies,
                    const SaveRequest& request) {
  EndingSignalsHeld held;  // every file whole before a signal ends the run
  bool allSaved = true;
  for (const PlannedCopy& copy : copies) {
    bool batch = &copy == &copies[1];  // bootexec.NNN, from C:\AUTOEXEC.BAT
    SavedContent content(context, copy.destination, batch ? request.description : std::nullopt);
    drivefiles::Result written =
        Said(context, drivefiles::WriteWholeFile(DriveTableOf(context), copy.source, content));
    if (content.bareLineFeed())
      WriteOutput("warning: " + Shown(copy.destination) +
                  ": lines end in LF alone, which DOS runs together into one line; saved as it "
                  "is (unix2dos converts it)\n");
    if (written.done) {
      WriteOutput("saved " + Shown(copy.destination) + " as " + Shown(copy.source) + "\n");
    } else {
      WriteOutput("not saved: " + Shown(copy.source) + ": " + written.problem + "\n");
      allSaved = false;
    }
  }
  if (EndingSignalsHeld::pending()) RecordAfterChanges(context);  // before the signal ends the run
  return allSaved ? kExitNormal : kExitCommandFailed;
}

}  // namespace

int SaveConfiguration(RunContext& context, const std::vector<std::string>& operands) {
  SaveRequest request = ReadSaveRequest(context, operands);
  if (request.refused) return request.refused;

  // The switch to NNN, each copy read from its destination to its source.
  std::vector<PlannedCopy> copies = BootLevelCopies(context, request.level);
  if (request.windows) {
    if (int refused = RefuseWindowsDirAsTheSwitchDoes(context, *request.windows)) return refused;
    WorkingDir working = WorkingDirForSwitch(context, *request.windows, request.level);
    if (working.refused) return working.refused;
    std::vector<PlannedCopy> ini =
        IniLevelCopies(context, *request.windows, request.level, working.path);
    copies.insert(copies.end(), ini.begin(), ini.end());
  }
  std::vector<std::string> touched{"C:"};
  for (const PlannedCopy& copy : copies) touched.push_back(copy.source);
  if (int status = StatusOf(context, HoldDrivesOf(context, touched, At(0x0C01)))) return status;

  if (int refused = RefuseSave(context, copies, request)) return refused;
  std::vector<Text> changed;
  for (const PlannedCopy& copy : copies) changed.push_back(copy.source);
  RecordBeforeChanging(context, changed);

  return WriteSavedFiles(context, copies, request);
}

}  // namespace options
