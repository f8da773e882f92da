/*
 * Scans without copying until the first ill-formed step, so clean input leaves output untouched.
 */
#include "base/utf8.h"

namespace base::utf8 {

bool replace_ill_formed(std::string_view input, std::string& output) {
  std::size_t at = 0;
  while (at < input.size()) {
    const Step step = decode(input, at);
    if (!step.well_formed) break;
    at += step.length;
  }
  if (at == input.size()) return false;
  // From here output is written while input is still read, so input must not view output's buffer.
  output.assign(input.substr(0, at));
  while (at < input.size()) {
    const Step step = decode(input, at);
    if (step.well_formed) {
      output.append(input.substr(at, step.length));
    } else {
      output += "\xEF\xBF\xBD";
    }
    at += step.length;
  }
  return true;
}

}  // namespace base::utf8
