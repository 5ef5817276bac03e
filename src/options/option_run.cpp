#include "options/option_run.h"

#include "options/plain_output.h"
#include "platform/console_backend.h"
#include "platform/startup.h"

using namespace platform;

namespace options {

namespace {

// A console whose output is always redirected: text reaches standard output unchanged and
// nothing waits for a key.
class PlainHost : public ConsoleHost {
 public:
  void writeStandardOutput(std::string_view bytes) override { WriteOutput(bytes); }
  void writeStandardError(std::string_view bytes) override { WriteError(bytes); }
};

}  // namespace

int RunOption(int argc, char** argv, std::string_view moduleName, OptionLogic logic,
              ChangeRecorder* recorder) {
  PlainHost host;
  return RunOnPlainConsole(
      argc, argv, moduleName, host,
      [&](RunContext& context) {
        return logic(context, std::vector<std::string>(argv + 1, argv + argc));
      },
      recorder);
}

}  // namespace options
