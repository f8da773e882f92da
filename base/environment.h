#pragma once

// Settings this program gives the libraries it loads through their environment variables,
// kept to this process: the programs it starts get the environment it was started with.

#include <string>
#include <vector>

namespace base {

// Sets `name` to `value` for this process unless the environment already holds `name` (a
// value the user chose stays, and then stays in children's environment too). Call it before
// any other thread runs: the C library's environment has no lock. Returns whether it set it.
bool set_for_this_process(const char* name, const char* value);

// This process's environment, less what set_for_this_process added, as NAME=value entries
// for a program this process starts.
std::vector<std::string> environment_for_children();

}  // namespace base
