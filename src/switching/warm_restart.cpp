#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "platform/console.h"
#include "platform/ending.h"
#include "platform/restart.h"
#include "switching/procedures.h"
#include "switching/program_texts.h"

using namespace platform;
using namespace switching;

namespace switching {

namespace {

// MOV AX,0040h; MOV DS,AX; MOV WORD PTR [0072h],1234h; JMP FAR FFFF:0000h
constexpr std::array<const char*, 16> kRestartList = {
    "B8", "40", "00", "8E", "D8", "C7", "06", "72", "00", "34", "12", "EA", "00", "00", "FF", "FF"};

constexpr const char* kRestartScreen[] = {
    kProgramTitle,
    "",
    kCopyrightNotice,
    "",
    "                               all rights reserved",
    "",
    "",
    "Give us a few seconds . . . ",
    "",
};

}  // namespace

void WarmRestart(RunContext& context) {
  for (const char* line : kRestartScreen) PrintLine(context, line);
  std::unique_ptr<std::uint16_t[]> routine(new (std::nothrow) std::uint16_t[8]);
  if (!routine) RaiseFailure(context, kOutOfMemory, At(0x0501));
  auto* bytes = reinterpret_cast<std::uint8_t*>(routine.get());
  FillRestartRoutine(bytes);
  RestartMachine(context, bytes, kRestartList.size());
}

// The buffer must have room for the whole list, as no length is passed. "B8" read in base 16 gives
// 184.
void FillRestartRoutine(std::uint8_t* buffer) {
  for (std::size_t k = 0; k < kRestartList.size(); ++k)
    buffer[k] = static_cast<std::uint8_t>(std::stoul(kRestartList[k], nullptr, 16) & 0xFF);
}

}  // namespace switching
