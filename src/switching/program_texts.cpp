#include "switching/program_texts.h"

using namespace platform;
using namespace switching;

namespace switching {

Text windowsDir;
Text levelCode;
Text workingDir;

}  // namespace switching
