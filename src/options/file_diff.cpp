/*
 * Turns two texts into temporary files of displayable UTF-8 and lets diff compare these, writing
 * straight to the standard output it inherits. Each text is opened twice through its TextOpener:
 * the first pass compares and measures, which settles equal and over-long texts without a child
 * process, and the second converts the text block by block into its file. An empty temporary path
 * marks a text that could not be written; RunDiff checks for it and answers DiffMissing.
 */
#include "options/file_diff.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "dos/cp437.h"
#include "dos/write_all.h"
#include "options/drive_files.h"
#include "options/plain_output.h"
#include "process/child_process.h"

using namespace options;

namespace options {

namespace {

constexpr const char* kDiffProgram = "/usr/bin/diff";

// Every byte as its glyph, except the line ends and tabs that diff works with; so nothing in
// a file can act on the terminal, and two texts compare as their bytes do. Fed block by block;
// a CR at a block's end waits for the next block to know whether a LF follows.
class Displayable {
 public:
  void add(std::string_view text) {
    for (char c : text) {
      // The held CR is settled before the present byte is looked at: ahead of a LF it goes out
      // raw, as half of a line end, otherwise as its glyph. So the blocks "A\r" and "\nB" give the
      // same as "A\r\nB" in one block, and in "\r\r\n" only the first CR becomes a glyph.
      if (pendingCr_) {
        pendingCr_ = false;
        if (c == '\n')
          shown_ += '\r';
        else
          dos::AppendUtf8(shown_, dos::GlyphOf('\r'));
      }
      unsigned char code = static_cast<unsigned char>(c);
      if (code == '\r')
        pendingCr_ = true;
      else if (code == '\n' || code == '\t' || (code >= 0x20 && code < 0x7f))
        shown_ += c;
      else
        dos::AppendUtf8(shown_, dos::GlyphOf(code));
    }
  }
  // What is shown so far, taken.
  std::string take(bool atEnd) {
    // At the end no LF can follow any more, so a held CR is a lone one. Before the end it stays
    // held across the call.
    if (atEnd && pendingCr_) {
      pendingCr_ = false;
      dos::AppendUtf8(shown_, dos::GlyphOf('\r'));
    }
    // Leaves shown_ empty, so no text is written twice and memory holds one converted block, not
    // the whole file.
    return std::exchange(shown_, {});
  }

 private:
  std::string shown_;
  bool pendingCr_ = false;
};

std::string Shown(std::string_view text) {
  Displayable shown;
  shown.add(text);
  return shown.take(true);
}

// A text, as shown, in a temporary file of its own.
class TemporaryText {
 public:
  explicit TemporaryText(dos::ByteSource* source) {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkstemp replaces the six X in place, so path_ then holds
    // the name of the file it created.
    path_ = std::string(folder && *folder ? folder : "/tmp") + "/vorlset-diff-XXXXXX";
    int handle = mkstemp(path_.data());
    if (handle < 0) {
      // Cleared so that the destructor does not unlink a name that was never created.
      path_.clear();
      return;
    }
    Displayable shown;
    bool written = true;
    drivefiles::SourceBlocks blocks(source);
    for (std::string_view block = blocks.next(); written && !block.empty(); block = blocks.next()) {
      std::string_view text = UpToCtrlZ(block);
      shown.add(text);
      written = WriteAll(handle, shown.take(false));
      // A text shorter than its block means that Ctrl-Z was in it: what follows, in this block or
      // later ones, does not belong to the text.
      if (text.size() < block.size()) break;
    }
    // The last take brings out a CR still held. After a failed write the file is removed at once,
    // so diff never compares half a text.
    if (!written || !WriteAll(handle, shown.take(true))) {
      unlink(path_.c_str());
      path_.clear();
    }
    close(handle);
  }
  ~TemporaryText() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  // A copy would unlink the same file a second time, perhaps while the other still needs it.
  TemporaryText(const TemporaryText&) = delete;
  TemporaryText& operator=(const TemporaryText&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file on the drives as a source of its bytes.
class DriveFileSource : public dos::ByteSource {
 public:
  DriveFileSource(RunContext& context, std::string_view dosName)
      : reader_(DriveTableOf(context), dosName) {
    SayHostLines(context, reader_.look());
  }
  dos::ReadResult read(unsigned char* buffer, std::size_t size) override {
    return reader_.file() ? reader_.file()->read(buffer, size) : dos::ReadResult{};
  }

 private:
  DriveFileReader reader_;
};

// diff runs with standard output and error as they are.
class InheritedConsole : public process::ChildConsole {
 public:
  bool showsOutput() const override { return false; }
  void show(std::string_view) override {}
  void refresh() override {}
  void lend() override {}
  void takeBack() override {}
};

bool Coloured() {
  const char* noColour = std::getenv("NO_COLOR");
  return OutputIsTerminal() && !(noColour && *noColour);
}

}  // namespace

namespace {

DiffOutcome RunDiff(std::string_view oldLabel, const TemporaryText& oldFile,
                    std::string_view newLabel, const TemporaryText& newFile) {
  if (oldFile.path().empty() || newFile.path().empty()) return {DiffShown::DiffMissing};
  InheritedConsole console;
  process::ChildOutcome outcome = process::RunChild(
      kDiffProgram,
      {kDiffProgram, "-u", Coloured() ? "--color=always" : "--color=never", "--label",
       Shown(oldLabel), "--label", Shown(newLabel), oldFile.path(), newFile.path()},
      console);
  // Tested before the wait status, so that a diff ended along with the run is not reported as
  // missing; the signal goes up to the caller.
  if (outcome.heldSignal) return {DiffShown::Shown, outcome.heldSignal};
  if (outcome.startError) return {DiffShown::DiffMissing};
  int status = outcome.waitStatus;
  // A reader that stops early ends diff quietly.
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) return {DiffShown::Shown};
  // diff says 1 when the texts differ, 2 when it could not compare them.
  bool compared = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
  return {compared ? DiffShown::Shown : DiffShown::DiffMissing};
}

}  // namespace

TextOpener DriveText(RunContext& context, std::string_view dosName) {
  // The name is copied because the opener may outlive the view; the context is held by reference
  // and must outlive the opener.
  return [&context, name = std::string(dosName)]() -> std::unique_ptr<dos::ByteSource> {
    return std::make_unique<DriveFileSource>(context, name);
  };
}

std::string TooLongToShow(std::string_view oldLabel, std::string_view newLabel,
                          const drivefiles::ByteComparison& texts) {
  // firstDifference counts from 0 and the message from 1: texts that differ at once differ "from
  // byte 1 on".
  return ShownAsUtf8(oldLabel) + " and " + ShownAsUtf8(newLabel) + " differ from byte " +
         std::to_string(texts.firstDifference + 1) + " on: " + std::to_string(texts.firstSize) +
         " bytes against " + std::to_string(texts.secondSize) +
         " up to the first Ctrl-Z (too long to show: texts of up to " +
         std::to_string(kLargestShownText) + " bytes are shown)\n";
}

DiffOutcome ShowDifferenceOf(std::string_view oldLabel, const TextOpener& oldText,
                             std::string_view newLabel, const TextOpener& newText) {
  {
    // This pass uses its sources up, so the scope closes them and the texts are opened anew for
    // the conversion.
    std::unique_ptr<dos::ByteSource> oldSource = oldText(), newSource = newText();
    drivefiles::SourceBlocks a(oldSource.get()), b(newSource.get());
    drivefiles::ByteComparison texts =
        drivefiles::CompareBlocks([&] { return a.next(); }, [&] { return b.next(); }, true, true);
    if (texts.sameBytes) return {DiffShown::Shown};
    // The longer text decides, and one of exactly 1048576 bytes is still shown.
    if (std::max(texts.firstSize, texts.secondSize) > kLargestShownText) {
      WriteOutput(TooLongToShow(oldLabel, newLabel, texts));
      return {DiffShown::Shown};
    }
  }
  std::unique_ptr<dos::ByteSource> oldSource = oldText(), newSource = newText();
  // Both temporaries live until the end of this full expression, so the files exist while diff
  // runs and are removed once RunDiff has returned.
  return RunDiff(oldLabel, TemporaryText(oldSource.get()), newLabel,
                 TemporaryText(newSource.get()));
}

DiffOutcome ShowDifference(RunContext& context, std::string_view oldLabel, std::string_view oldName,
                           std::string_view newLabel, std::string_view newName) {
  return ShowDifferenceOf(oldLabel, DriveText(context, oldName), newLabel,
                          DriveText(context, newName));
}

}  // namespace options
