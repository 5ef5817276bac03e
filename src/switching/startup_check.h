#pragma once
// The files that a configuration's CONFIG.SYS and AUTOEXEC.BAT name, looked up on the drives:
// which of them DOS will not find at start. Each DOS path is looked up once for the whole
// check, and none in a folder found missing; of the files only the two configuration files
// are read.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_presence.h"
#include "platform/run_context_fwd.h"
#include "platform/text.h"
#include "switching/startup_names.h"

namespace switching {

using platform::Presence;
using platform::RunContext;
using platform::Text;

enum class BootFileKind { ConfigSys, Autoexec };

// A named file that DOS will not find.
struct StartupFinding {
  NamedStartupFile named;
  Presence presence = Presence::Missing;  // Missing, or NoDrive
  char drive = 0;                         // NoDrive: the first letter that has no drive
};

struct StartupFileCheck {
  Text configFile;      // as given: "bootcfg.003"
  bool read = false;    // it could be read
  long namedFiles = 0;  // the files its lines name (a name holding a variable is none)
  std::vector<StartupFinding> findings;  // in line order
  long count(Presence presence) const;
};

class StartupCheck {
 public:
  using LookUp = std::function<Presence(std::string_view dosName)>;
  using Reader = std::function<bool(std::string_view dosName,
                                    const std::function<bool(std::string_view block)>& each)>;
  // The drives of the run, through the platform; the configuration file read by `reader`.
  explicit StartupCheck(RunContext& context);
  StartupCheck(RunContext& context, Reader reader);
  StartupCheck(LookUp lookUp, Reader reader);
  StartupFileCheck checkFile(const Text& configFile, BootFileKind kind);
  // bootcfg.NNN, then bootexec.NNN.
  std::vector<StartupFileCheck> checkConfiguration(const Text& level);

 private:
  LookUp lookUp_;
  Reader reader_;
  std::map<Text, Presence> known_;
  std::set<Text> missingFolders_;  // C:\SB16\ once a look-up in it found a folder missing
  Presence presenceOf(const Text& candidate);
  std::optional<StartupFinding> resolve(const NamedStartupFile& named);
};

// The file as its line gives it: "DEVICEHIGH=C:\DOS\EMM386.EXE", "LH MOUSE".
Text ShownCommand(const NamedStartupFile& named);
// Where a command without a drive or folder was looked for: " (looked for as C:\MOUSE.COM,
// ...)"; "" for a name that says where it is.
Text PlacesLookedIn(const NamedStartupFile& named);
// What DOS does at start without the file.
std::string AtStartWithout(const NamedStartupFile& named);

// The lines on standard error that a switch (`afterSwitch`: the live file `liveFile` now holds
// `configFile`) or a look at one says of the files its configuration file names that are
// missing; none for a file that could not be read.
std::vector<std::string> MissingStartupFileLines(const StartupFileCheck& check,
                                                 const Text& liveFile, bool afterSwitch);

}  // namespace switching
