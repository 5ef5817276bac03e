/*
 * Gives the options their file operations by DOS name: each function takes the run's drive table
 * from the context, lets drivefiles do the work and returns the result through Said, which first
 * hands its host lines to the run.
 */
#include "options/drive_files.h"

#include "platform/ending.h"

namespace options {

void SayHostLines(RunContext& context, const drivefiles::Result& result) {
  for (const std::string& line : result.hostLines) platform::AddHostLine(context, line);
}

// A comparison carries host lines in each of its two halves, so it needs this overload; being no
// template, it is preferred to the general Said for a Comparison.
Comparison Said(RunContext& context, Comparison comparison) {
  SayHostLines(context, comparison.first);
  SayHostLines(context, comparison.second);
  return comparison;
}

FileLook LookAt(RunContext& context, std::string_view dosName) {
  return Said(context, DriveFileReader(DriveTableOf(context), dosName).look());
}

FileLook ReadInBlocks(RunContext& context, std::string_view dosName,
                      const std::function<bool(std::string_view block)>& each) {
  return Said(context, drivefiles::ReadInBlocks(DriveTableOf(context), dosName, each));
}

Comparison CompareFiles(RunContext& context, std::string_view first, std::string_view second,
                        bool asText, bool measure) {
  return Said(context,
              drivefiles::CompareFiles(DriveTableOf(context), first, second, asText, measure));
}

FileMark MarkOf(RunContext& context, std::string_view dosName) {
  return Said(context, drivefiles::MarkOf(DriveTableOf(context), dosName));
}

TextFacts TextFactsOf(RunContext& context, std::string_view dosName) {
  return Said(context, drivefiles::TextFactsOf(DriveTableOf(context), dosName));
}

}  // namespace options
