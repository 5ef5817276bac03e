#pragma once
// The files on the drives as the options reach them: through the run's drive table, with the
// drives' lines for the host user passed on where every host line of the run goes.

#include <functional>
#include <string_view>

#include "dos/drives.h"
#include "drivefiles/drive_file.h"
#include "drivefiles/result.h"
#include "drivefiles/text_facts.h"
#include "platform/run_context_fwd.h"

namespace options {

using platform::RunContext;

using drivefiles::Comparison;
using drivefiles::DriveFileReader;
using drivefiles::FileLook;
using drivefiles::FileMark;
using drivefiles::HasBareLineFeed;
using drivefiles::TextFacts;
using drivefiles::UpToCtrlZ;

void SayHostLines(RunContext& context, const drivefiles::Result& result);
// Passes on the result's host lines; the result itself.
template <class R>
R Said(RunContext& context, R result) {
  SayHostLines(context, result);
  return result;
}
Comparison Said(RunContext& context, Comparison comparison);

FileLook LookAt(RunContext& context, std::string_view dosName);
FileLook ReadInBlocks(RunContext& context, std::string_view dosName,
                      const std::function<bool(std::string_view block)>& each);
Comparison CompareFiles(RunContext& context, std::string_view first, std::string_view second,
                        bool asText, bool measure = false);
FileMark MarkOf(RunContext& context, std::string_view dosName);
TextFacts TextFactsOf(RunContext& context, std::string_view dosName);

}  // namespace options
