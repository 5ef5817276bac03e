// Every call of an operation that can fail, in the program's logic, names its own place.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

constexpr const char* kOperationsThatFail[] = {"RunCommand",
                                               "PlaceCursor",
                                               "ReadKeyboardLine",
                                               "OpenForReading",
                                               "AtEndOfFile",
                                               "ReadTextLine",
                                               "ReadTextItem",
                                               "CloseFile",
                                               "JoinTexts",
                                               "FirstCharacters",
                                               "LastCharacters",
                                               "RaiseFailure",
                                               "SkipToLineBeginningWith",
                                               "HoldDrivesOf"};

// The text from the opening bracket at `open` to its closing one.
std::string Arguments(const std::string& source, std::size_t open) {
  int depth = 0;
  for (std::size_t at = open; at < source.size(); ++at) {
    if (source[at] == '(') ++depth;
    if (source[at] == ')' && --depth == 0) return source.substr(open, at - open + 1);
  }
  return source.substr(open);
}

}  // namespace

TEST(CallSites, EachCallInTheLogicHasANumberOfItsOwn) {
  std::map<std::string, std::string> callOfPlace;
  int calls = 0;
  for (const char* folder : {SWITCHING_SOURCE_DIR, OPTIONS_SOURCE_DIR})
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      // The options' frame, like the program's start-up, raises for the run, not for a place.
      if (entry.path().filename() == "option_run.cpp") continue;
      std::ifstream file(entry.path());
      std::stringstream text;
      text << file.rdbuf();
      std::string source = text.str();
      for (const char* operation : kOperationsThatFail) {
        std::regex call(std::string("\\b") + operation + "\\(");
        for (auto it = std::sregex_iterator(source.begin(), source.end(), call);
             it != std::sregex_iterator(); ++it) {
          std::size_t open = static_cast<std::size_t>(it->position()) + it->length() - 1;
          std::string arguments = Arguments(source, open);
          std::string where = entry.path().filename().string() + ": " + operation + arguments;
          // A declaration or definition names no place; a call ends with At(0xNNNN).
          if (arguments.find("CallSite") != std::string::npos) continue;
          std::smatch place;
          std::regex last("At\\((0x[0-9A-F]{4})\\)\\)$");
          ASSERT_TRUE(std::regex_search(arguments, place, last)) << where;
          // The number must be the call's own, not that of a call nested inside it.
          auto [known, added] = callOfPlace.emplace(place[1], where);
          EXPECT_TRUE(added) << where << " shares " << place[1] << " with " << known->second;
          ++calls;
        }
      }
    }
  EXPECT_GT(calls, 0);
}
