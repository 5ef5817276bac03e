#pragma once
// What a file on a drive reads as, for tests that compare it with what was written.

#include <cstddef>
#include <string>
#include <string_view>

#include "dos/drive.h"
#include "dos/drives.h"

// The file's bytes from where it stands to its end, `blockSize` at a time; a read that fails
// ends it, with its error and what was read before.
dos::DriveResult<dos::FileError, std::string> ReadToEnd(dos::ReadableFile& file,
                                                        std::size_t blockSize);
// What `path` holds, or "(not readable: ...)" with what the drive said.
std::string Content(const dos::Drive& drive, const dos::DrivePath& path);
// The same for a DOS name through the drive table.
std::string Content(const dos::DriveTable& drives, std::string_view dosName);
