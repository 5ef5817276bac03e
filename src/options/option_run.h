#pragma once
// Running one of the options beside the DOS command line: no screen is cleared and the
// keyboard is left as it is; a failure report goes to standard output as plain text.

#include <string>
#include <string_view>
#include <vector>

#include "platform/run_context_fwd.h"

namespace platform {
class ChangeRecorder;
}

namespace options {

using platform::RunContext;

using OptionLogic = int (*)(RunContext& context, const std::vector<std::string>& arguments);

// Returns the exit status: what `logic` returns, or that of an ending inside it. Failure
// reports name `moduleName`.
int RunOption(int argc, char** argv, std::string_view moduleName, OptionLogic logic,
              platform::ChangeRecorder* recorder);

}  // namespace options
