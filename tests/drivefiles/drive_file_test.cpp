// What a host line says when a file on a drive cannot be read or written: DOS's words, the
// same bytes that vorlcmd prints, lower-cased to follow a name.

#include "drivefiles/drive_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/memory_drive.h"

using namespace drivefiles;

namespace {

// Each case takes a fresh drive holding one good file, breaks it in one way, then reads or writes
// through it. The problem must equal the table's text exactly, so it carries neither the file name
// nor a capital letter.
TEST(DriveFileProblems, AreToldInTheWordsOfTheTable) {
  struct Case {
    const char* name;
    std::function<void(dos::MemoryDrive&)> fault;
    bool write;
    const char* problem;
  };
  for (const Case& c : {
           Case{"C:A.TXT", [](dos::MemoryDrive& d) { d.limitSpace(2); }, true,
                "insufficient disk space"},
           Case{"C:A.TXT", [](dos::MemoryDrive& d) { d.corruptWrites(); }, true, "verify error"},
           Case{"C:A.TXT", [](dos::MemoryDrive& d) { d.failNextLookup(dos::FileError::Locked); },
                false, "access refused"},
           Case{"C:A.TXT", [](dos::MemoryDrive& d) { d.failNextLookup(dos::FileError::NoMemory); },
                false, "out of memory"},
           Case{"C:A.TXT",
                [](dos::MemoryDrive& d) { d.failNextLookup(dos::FileError::DeviceFault); }, false,
                "cannot be read"},
           Case{"Q:A.TXT", [](dos::MemoryDrive&) {}, false, "no such drive"},
       }) {
    SCOPED_TRACE(c.problem);
    auto drive = std::make_shared<dos::MemoryDrive>();
    drive->addFile("A.TXT", "old\r\n");
    // Only C is in the table, so the Q: case fails by its letter alone and needs no fault on the
    // drive.
    const dos::DriveTable drives({{'C', drive}}, 'C');
    c.fault(*drive);
    if (c.write) {
      EXPECT_EQ(WriteWholeFile(drives, c.name, "new content\r\n").problem, c.problem);
    } else {
      FileLook look = ReadInBlocks(drives, c.name, [](std::string_view) { return true; });
      // A.TXT does exist on the drive, yet a read that fails must not count as found; the reason
      // is told in the problem instead.
      EXPECT_FALSE(look.found());
      EXPECT_EQ(look.problem, c.problem);
    }
  }
}

}  // namespace
