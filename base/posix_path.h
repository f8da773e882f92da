#pragma once

// Path text with POSIX semantics: "/" separates components, a leading "/" makes a path
// absolute, "." and ".." are the current and parent directory. Pure: nothing here looks at
// the file system, so symbolic links are not followed and ".." is taken textually.

#include <string>
#include <string_view>
#include <vector>

namespace base::posix_path {

inline constexpr char kSeparator = '/';
inline constexpr char kDelimiter = ':';  // between the paths of a path list ($PATH)

bool is_absolute(std::string_view path);

// Folds repeated separators and "." components and takes ".." back over the component before
// it. ".." above the root of an absolute path stays at the root; a relative path keeps its
// leading "..". A trailing separator stays, since it says the path names a directory. The
// empty path is ".". Two leading separators become one: Linux gives them no meaning of their
// own.
std::string normalize(std::string_view path);

// The non-empty parts joined with separators, then normalized; "." when every part is empty.
std::string join(const std::vector<std::string>& parts);

// Works from the last part to the first until an absolute path is formed, starting from
// `working_directory` (which must be absolute) when none is; then normalized, without a
// trailing separator except for the root. Empty parts are skipped.
std::string resolve(const std::vector<std::string>& parts, std::string_view working_directory);

// As the POSIX dirname utility: trailing separators and the last component removed, "." when
// no separator is left, "/" for the root.
std::string dirname(std::string_view path);

// As the POSIX basename utility: the last component without trailing separators, "/" for
// the root, "." for the empty path. `suffix` is removed when it ends the component and is not
// all of it.
std::string basename(std::string_view path, std::string_view suffix = {});

// The last component's text from its last "." on: ".gz" for "a.tar.gz", "." for "a.". Empty
// when there is no dot after the component's first character, so dot files (".profile"),
// "." and ".." have none.
std::string extname(std::string_view path);

}  // namespace base::posix_path
