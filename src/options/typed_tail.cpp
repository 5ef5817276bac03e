/*
 * Checks a typed command tail in two steps, its length and then the Windows directory parsed out
 * of it, and returns the advice text for the first problem found.
 */
#include "options/typed_tail.h"

#include <string_view>

#include "dos/drives.h"
#include "switching/program_texts.h"
#include "switching/switch_plan.h"

using namespace switching;

namespace options {

namespace {

bool IsFolder(RunContext& context, std::string_view dosName) {
  dos::ResolvedName name = DriveTableOf(context).resolve(dosName);
  return name.error == dos::FileError::None && name.device == dos::Device::None && name.exists &&
         name.isFolder;
}

}  // namespace

std::string TypoInCommandTail(RunContext& context, const platform::Text& tail) {
  if (tail.size() > kLongestCommandTail)
    return AdviceText(Advice::CommandTailTooLong,
                      {std::to_string(tail.size()), std::to_string(kLongestCommandTail)});
  SwitchRequest request = RequestFromCommandTail(context, tail);
  const Text& directory = request.windowsDir;
  // The size test comes first because it guards both index reads. A bare "C:" passes as it is,
  // having no folder name to put a backslash before.
  if (!request.windowsSwitch || directory.size() < 3 || directory[1] != ':' || directory[2] == '\\')
    return "";
  Text withBackslash = directory.substr(0, 2) + "\\" + directory.substr(2);
  // C:WINDOWS is a valid DOS name relative to the drive's current folder, so a folder found there
  // settles it.
  if (IsFolder(context, directory) || !IsFolder(context, withBackslash)) return "";
  return AdviceText(Advice::BackslashTaken, {directory});
}

}  // namespace options
