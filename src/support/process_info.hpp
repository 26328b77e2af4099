// The running process's own command line and working directory, read from the
// operating system so that the entry point can call `run` with no arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tenquill::support {

// Every argument, the program path first. Empty when the system does not tell.
std::vector<std::string> process_arguments();

// Whether the shell takes `argument` from a launch's command line at all: valid UTF-8
// text holding no control character (U+0000 to U+001F, U+007F to U+009F). Every road
// by which arguments reach the shell leaves out the others, one by one: nothing that
// comes from them is text a link or a page could use as it stands, and a control
// character is what a forged field of the launch message would need.
bool is_acceptable_launch_argument(std::string_view argument);

// The path of the running executable, as the system reports it (on Linux already
// with symbolic links resolved). Errors carry the system's text.
Result<std::string> executable_path();

// The current directory as UTF-8 text; empty when it cannot be read or is not UTF-8.
std::string working_directory_utf8();

}  // namespace tenquill::support
