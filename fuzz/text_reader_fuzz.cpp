// File contents read as lines and as items.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/drives.h"
#include "fuzz_console_host.h"
#include "platform/ending.h"
#include "platform/textfile.h"

namespace {

std::string Folder() {
  static std::string folder = [] {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vorlane-fuzz-XXXXXX";
    return std::string(mkdtemp(pattern.data()));
  }();
  return folder;
}

void ReadAll(bool byItems) {
  try {
    OpenForReading("FUZZ.TXT", 1);
    while (!AtEndOfFile(1)) {
      Text read = byItems ? ReadTextItem(1) : ReadTextLine(1);
      if (read.size() >= kLongestText) __builtin_trap();
    }
  } catch (const ProgramExit&) {
  }
  CloseAllFiles();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzConsoleHost host("");
  ConsoleState state = MakeConsoleState(25, 80);
  state.inputRedirected = state.outputRedirected = true;
  StartConsole(host, state);
  dos::SetDriveTable(dos::DriveTable({{'C', Folder()}}, Folder()));
  std::ofstream(Folder() + "/FUZZ.TXT", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  ReadAll(false);
  ReadAll(true);
  return 0;
}
