/*
 * Turns the text after the interpreter's switch into a ParsedLine without touching a drive.
 * ParseCommandLine first has TakeOutRedirection cut the ">NAME" parts out of its copy of the line,
 * so that Tokens sees only the command, its names and its switches. A first word other than COPY
 * is refused, and any refusal ends the parse with a fresh ParsedLine whose output stays Inherited.
 */
#include "interpreter/command_line.h"

#include <algorithm>

#include "dos/drives.h"

namespace interpreter {

namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '=' || c == ',' || c == ';' || c == '+';
}

ParsedLine Refuse(Message message, std::string detail = {}) {
  ParsedLine parsed;
  parsed.kind = ParsedLine::Kind::Refused;
  parsed.refusal = message;
  parsed.refusalDetail = std::move(detail);
  return parsed;
}

// Takes ">NAME" out of the line; the last one counts, as under DOS.
std::optional<ParsedLine> TakeOutRedirection(std::string& line, OutputRedirection& output) {
  // Looked for before any ">", so a line with both a pipe and ">>" is refused for the pipe.
  if (line.find_first_of("<|") != std::string::npos) return Refuse(Message::PipesNotSupported);
  for (std::size_t at = line.find('>'); at != std::string::npos; at = line.find('>')) {
    if (at + 1 < line.size() && line[at + 1] == '>') return Refuse(Message::AppendNotSupported);
    std::size_t start = at + 1;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    // A "/" does not end this name, unlike the names in Tokens: ">OUT/V" names OUT/V.
    std::size_t end = start;
    while (end < line.size() && !IsSeparator(line[end]) && line[end] != '>') ++end;
    std::string name = line.substr(start, end - start);
    line = line.substr(0, at) + " " + line.substr(end);
    std::string device = dos::UpperCaseName(name);
    // "nul:" and "NUL" thus both mean the null device.
    if (!device.empty() && device.back() == ':') device.pop_back();
    if (device == "NUL") {
      output = {OutputRedirection::Target::NullDevice, {}};
    } else if (name.empty()) {
      return Refuse(Message::RequiredParameterMissing);
    } else {
      output = {OutputRedirection::Target::File, name};
    }
  }
  return std::nullopt;
}

struct Token {
  std::string text;
  bool isSwitch;
};

// Blanks, tabs, "=", ",", ";" and "+" separate; "/" starts a switch and ends a name.
std::vector<Token> Tokens(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    if (IsSeparator(line[i])) {
      ++i;
      continue;
    }
    bool isSwitch = line[i] == '/';
    // Starting one past the first character keeps a "/" from ending its own switch and moves every
    // pass forward: "A/V/B" gives "A", "/V", "/B".
    std::size_t end = i + 1;
    while (end < line.size() && !IsSeparator(line[end]) && line[end] != '/') ++end;
    tokens.push_back({std::string(line.substr(i, end - i)), isSwitch});
    i = end;
  }
  return tokens;
}

}  // namespace

ParsedLine ParseCommandLine(std::string_view text) {
  std::string line(text);
  OutputRedirection output;
  if (std::optional<ParsedLine> refused = TakeOutRedirection(line, output)) return *refused;
  std::vector<Token> tokens = Tokens(line);
  if (tokens.empty()) return {};
  if (tokens.front().isSwitch || dos::UpperCaseName(tokens.front().text) != "COPY")
    return Refuse(Message::BadCommand);

  ParsedLine parsed;
  parsed.kind = ParsedLine::Kind::Copy;
  parsed.output = output;
  std::optional<TransferMode> pendingMode;  // a switch before any name: for the first name
  for (auto token = tokens.begin() + 1; token != tokens.end(); ++token) {
    if (!token->isSwitch) {
      parsed.names.push_back({token->text, pendingMode.value_or(TransferMode::Unset)});
      pendingMode.reset();
      continue;
    }
    // A lone "/" leaves an empty letter and "/VB" leaves "VB"; both are refused as invalid
    // switches.
    std::string letter = dos::UpperCaseName(token->text.substr(1));
    if (letter == "V") {
      parsed.verify = true;
    } else if (letter == "A" || letter == "B") {
      TransferMode mode = letter == "A" ? TransferMode::Ascii : TransferMode::Binary;
      // After a name the switch belongs to that name: "COPY /B X Y /A" makes X Binary and Y Ascii.
      if (parsed.names.empty())
        pendingMode = mode;
      else
        parsed.names.back().mode = mode;
    } else {
      return Refuse(Message::InvalidSwitch, dos::UpperCaseName(token->text));
    }
  }
  return parsed;
}

}  // namespace interpreter
