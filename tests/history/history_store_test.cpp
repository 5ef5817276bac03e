// The history's store: digests as sha256sum gives them, records read back whole or not at all.

#include "history/history_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "dos/fat_image_fixture.h"
#include "history/run_begin.h"
#include "history/sha256.h"
#include "support/temporary_drive.h"

namespace {

class StringSource : public dos::ByteSource {
 public:
  explicit StringSource(std::string bytes, std::size_t block)
      : bytes_(std::move(bytes)), block_(block) {}
  dos::ReadResult read(unsigned char* buffer, std::size_t size) override {
    std::size_t n = std::min({size, block_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, buffer);
    at_ += n;
    return {dos::FileError::None, n};
  }

 private:
  std::string bytes_;
  std::size_t block_, at_ = 0;
};

}  // namespace

TEST(HistoryStore, KeepsEachContentOnceUnderItsSha256AsSha256sumComputesIt) {
  TemporaryDrive folder;
  history::Store store(folder.path("history"));
  std::string problem;
  ASSERT_TRUE(store.prepare(problem)) << problem;
  std::mt19937 random(5);
  std::string big(300000, '\0');
  for (char& c : big) c = static_cast<char>(random());
  // Lengths about the 56- and 64-byte edges of the padding, about the reader's block and its
  // buffer of two (read whole first, or written aside as read), and blocks of odd sizes.
  std::vector<std::string> contents = {"",
                                       "abc",
                                       std::string(55, 'x'),
                                       std::string(56, 'x'),
                                       std::string(63, 'y'),
                                       std::string(64, 'y'),
                                       std::string(65, 'y'),
                                       std::string(119, 'z'),
                                       big.substr(0, 65536),
                                       big.substr(1, 65537),
                                       big.substr(2, 131072),
                                       big.substr(3, 131073),
                                       big};
  // Each block size in a run of its own: the first places the contents, the later ones find
  // them; within a run the same content is kept once however often it is met.
  for (std::size_t block : {std::size_t(1), std::size_t(7), std::size_t(65536)}) {
    SCOPED_TRACE(block);
    history::RunBegin begin(store);
    history::RunRecord record;
    record.id = history::NewRunId(record.time);
    for (int twice = 0; twice < 2; ++twice)
      for (const std::string& content : contents) {
        StringSource source(content, block);
        std::string digest = begin.keep(source, problem);
        ASSERT_EQ(digest.size(), 64u) << problem;
        folder.write("plain", content);
        ToolResult sum = RunTool(folder.root(), {"sha256sum", folder.path("plain")});
        EXPECT_EQ(digest, sum.output.substr(0, 64)) << content.size();
        record.before.push_back(
            {"folder /d", "F" + std::to_string(content.size()), "C:\\F", digest});
      }
    ASSERT_TRUE(begin.write(record, problem)) << problem;
    for (const history::FileState& file : record.before)
      EXPECT_EQ(folder.read("history/contents/" + file.digest).size(),
                std::stoul(file.path.substr(1)));
  }
  std::size_t kept = 0;
  for (auto& entry : std::filesystem::directory_iterator(folder.path("history/contents"))) {
    EXPECT_NE(entry.path().filename().string().rfind(".tmp-", 0), 0u) << "a temporary is left";
    ++kept;
  }
  EXPECT_EQ(kept, contents.size());
  EXPECT_TRUE(std::filesystem::is_empty(folder.path("history/tmp"))) << "a temporary is left";
  EXPECT_EQ(history::Store(folder.path("history")).runs().records.size(), 3u);
}

// A run that ends before its record is written leaves no content behind, placed or aside.
TEST(HistoryStore, ARunEndedBeforeItsRecordLeavesNothing) {
  TemporaryDrive folder;
  history::Store store(folder.path("history"));
  std::string problem;
  ASSERT_TRUE(store.prepare(problem)) << problem;
  {
    history::RunBegin begin(store);
    for (const std::string& content : {std::string("small"), std::string(200000, 'b')}) {
      StringSource source(content, 4096);
      ASSERT_FALSE(begin.keep(source, problem).empty()) << problem;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path("history/contents")));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path("history/tmp")));
}

// Contents placed by a writer that was cut short before it flushed their folder may not be on
// the disk yet: the next run that names such a content flushes the folder first, even when it
// places nothing itself, and a whole placement leaves no such mark.
TEST(HistoryStore, AWriterCutShortInPlacingMakesTheNextRunFlushTheContents) {
  TemporaryDrive folder;
  history::Store store(folder.path("history"));
  std::string problem;
  ASSERT_TRUE(store.prepare(problem)) << problem;
  auto run = [&] {
    history::RunBegin begin(store);
    history::RunRecord record;
    record.id = history::NewRunId(record.time);
    StringSource source("CONFIG", 4096);
    record.before.push_back(
        {"folder /d", "CONFIG.SYS", "C:\\CONFIG.SYS", begin.keep(source, problem)});
    ASSERT_TRUE(begin.write(record, problem)) << problem;
  };
  run();  // places the content
  EXPECT_EQ(folder.read("history/placing"), "");
  folder.write("history/placing", "x");  // as a writer killed between its renames and the flush
  run();                                 // finds the content
  EXPECT_EQ(folder.read("history/placing"), "") << "the contents folder was not flushed";
}

TEST(HistoryStore, ARecordCutShortAnywhereIsNoRecord) {
  history::RunRecord record;
  record.id = "01797932378548517274-0000024017";
  record.time = 1797932378;
  // Blanks, quotes, a backslash and a percent sign have to survive the way into text and back.
  record.commandLine = "vorlset 'c:\\my windows' 003 %";
  record.before = {{"folder /tmp/a b", "CONFIG.SYS", "C:\\CONFIG.SYS", std::string(64, 'a')},
                   {"image /tmp/x.img @ 1048576", "WINDOWS\\WIN.INI", "D:\\WINDOWS\\WIN.INI", ""}};
  record.after = record.before;
  // Makes the two lists differ, so that reading back the wrong one is noticed.
  record.after[1].digest = std::string(64, 'b');
  for (bool after : {false, true}) {
    std::string text = history::RecordText(record, after);
    history::RunRecord read;
    ASSERT_TRUE(history::ParseRecord(text, read, after));
    EXPECT_EQ(read.id, record.id);
    EXPECT_EQ(read.time, record.time);
    EXPECT_EQ(read.commandLine, record.commandLine);
    EXPECT_EQ(after ? read.after : read.before, after ? record.after : record.before);
    // cut goes up to one less than the full length, so even a record that lacks just its last byte
    // is refused.
    for (std::size_t cut = 0; cut < text.size(); ++cut)
      EXPECT_FALSE(history::ParseRecord(text.substr(0, cut), read, after)) << cut;
    // A whole text is refused as well when it is read as the other kind, before for after or the
    // reverse.
    EXPECT_FALSE(history::ParseRecord(text, read, !after));
  }
}

// What a killed run was writing is removed by the next one; what a live run is writing is not.
TEST(HistoryStore, TheNextRunRemovesTheTemporariesOfKilledRunsOnly) {
  TemporaryDrive folder;
  history::Store store(folder.path("history"));
  std::string problem;
  ASSERT_TRUE(store.prepare(problem)) << problem;
  // The child ends at once and waitpid reaps it, so its number belongs to no process any more.
  // Unreaped, it would stay as a zombie and still count as existing.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  // The name carries the number of the process that wrote it, which is what sets the two files
  // apart: one number is gone, the other is that of this running test.
  std::string killed = ".tmp-" + std::to_string(gone) + "-1-77";
  std::string live = ".tmp-" + std::to_string(getpid()) + "-1-78";
  for (const std::string& name : {killed, live}) folder.write("history/tmp/" + name, "part");
  folder.write("history/runs/" + killed, "a name only a temporary could have");
  ASSERT_TRUE(store.prepare(problem)) << problem;
  EXPECT_FALSE(folder.exists("history/tmp/" + killed));
  EXPECT_TRUE(folder.exists("history/tmp/" + live));
  EXPECT_TRUE(folder.exists("history/runs/" + killed)) << "only the temporaries' folder is swept";
}

// Contents are named by their SHA-256 as every other tool writes it, so that a history written
// by one build is read by the next.
TEST(Sha256, DigestsAreTheStandardOnes) {
  struct Case {
    std::string text;
    const char* digest;
  };
  for (const Case& c : {
           Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
           Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
           Case{std::string(1000, 'a'),
                "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
       }) {
    history::Sha256 digest;
    digest.add(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size());
    EXPECT_EQ(digest.hex(), c.digest) << c.text.size() << " bytes";
  }
}
