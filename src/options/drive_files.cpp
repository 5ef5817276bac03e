#include "options/drive_files.h"

#include "platform/ending.h"

namespace options {

void SayHostLines(const drivefiles::Result& result) {
  for (const std::string& line : result.hostLines) platform::AddHostLine(line);
}

Comparison Said(Comparison comparison) {
  SayHostLines(comparison.first);
  SayHostLines(comparison.second);
  return comparison;
}

FileLook LookAt(std::string_view dosName) {
  return Said(DriveFileReader(Drives(), dosName).look());
}

FileLook ReadInBlocks(std::string_view dosName,
                      const std::function<bool(std::string_view block)>& each) {
  return Said(drivefiles::ReadInBlocks(Drives(), dosName, each));
}

Comparison CompareFiles(std::string_view first, std::string_view second, bool asText,
                        bool measure) {
  return Said(drivefiles::CompareFiles(Drives(), first, second, asText, measure));
}

FileMark MarkOf(std::string_view dosName) {
  return Said(drivefiles::MarkOf(Drives(), dosName));
}

TextFacts TextFactsOf(std::string_view dosName) {
  return Said(drivefiles::TextFactsOf(Drives(), dosName));
}

}  // namespace options
