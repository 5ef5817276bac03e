#pragma once
// A file's extended attributes (its POSIX ACL among them) carried over to the file that
// replaces it.

#include <string>

namespace dos {

// Gives the file open as `to` the extended attributes of the entry `name` of the folder open
// as `folder` (an O_PATH handle will do), and takes from it those that entry lacks, as far as
// the host lets this process. What the host refuses stays as it is.
void CarryExtendedAttributes(int folder, const std::string& name, int to);

}  // namespace dos
