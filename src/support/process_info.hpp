// The running process's own command line and working directory, read from the
// operating system so that the entry point can call `run` with no arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tenquill::support {

// Every argument, the program path first. Empty when the system does not tell.
std::vector<std::string> process_arguments();

// The path of the running executable, as the system reports it (on Linux already
// with symbolic links resolved). Errors carry the system's text.
Result<std::string> executable_path();

// The current directory as UTF-8 text; empty when it cannot be read or is not UTF-8.
std::string working_directory_utf8();

}  // namespace tenquill::support
