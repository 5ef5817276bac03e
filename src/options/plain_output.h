#pragma once
// Plain text for people and scripts on standard output and error: no screen, lines end in LF.

#include <string>
#include <string_view>

namespace options {

void WriteOutput(std::string_view text);
void WriteError(std::string_view text);
// Whether standard output is a terminal (for colour).
bool OutputIsTerminal();
// Code page 437 bytes as UTF-8, every code shown as the PC draws it.
std::string ShownAsUtf8(std::string_view codePageText);

}  // namespace options
