#pragma once

// The system's description of an errno value, the way every error the program reports from
// the system reads.

#include <string>

namespace base {

// "<description> (os error <n>)", for example "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace base
