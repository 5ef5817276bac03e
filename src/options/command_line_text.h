#pragma once
// The command line of this run as a shell would take it back, for the history's record.

#include <string>

namespace options {

// "vorlset 'c:\windows' 003"
std::string CommandLineText(int argc, char** argv);

}  // namespace options
