#pragma once

// The base directories a desktop program writes to and reads from, by the platform's
// convention: XDG Base Directory and xdg-user-dirs on Linux, the ~/Library layout on macOS.
// Only looked up: nothing here creates a directory.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace bridge::modules {

enum class BaseDirectory {
  AppData,
  AppConfig,
  AppCache,
  AppLog,
  AppLocalData,
  Data,
  Config,
  Cache,
  LocalData,
  State,
  Runtime,
  Home,
  Desktop,
  Documents,
  Downloads,
  Pictures,
  Music,
  Videos,
  Public,
  Templates,
  Temp,
  Resource,
};

// By the name the page uses ("AppData", "Downloads", ...); compared exactly.
std::optional<BaseDirectory> parse_base_directory(std::string_view name);
std::string_view base_directory_name(BaseDirectory directory);

enum class DirectoryLayout { Xdg, MacOs };

// The layout of the platform this program was built for.
DirectoryLayout platform_directory_layout();

// What a lookup reads, so that a test can hand it a made-up user.
struct DirectorySources {
  // The application's reverse-domain identifier, which names its own directories.
  std::string identifier;
  // The home directory, or the reason there is none.
  std::function<base::Result<std::string, std::string>()> home;
  // An environment variable, absent when unset.
  std::function<std::optional<std::string>(const char* name)> variable;
  // A whole text file, absent when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path)> read_file;
  // The directory holding the running program.
  std::function<base::Result<std::string, std::string>()> program_directory;
};

// This process's sources: the home directory from the user database (as the application's
// folders in the configuration), the environment, the file system.
DirectorySources system_directory_sources(std::string identifier);

// The directory's absolute path, or why there is none (for example a user directory that
// user-dirs.dirs does not name).
base::Result<std::string, std::string> resolve_base_directory(BaseDirectory directory,
                                                              DirectoryLayout layout,
                                                              const DirectorySources& sources);

// The value xdg-user-dirs gives `key` ("XDG_DOWNLOAD_DIR") in the text of a user-dirs.dirs
// file: "$HOME/..." or an absolute path in double quotes. Absent when the file does not set it
// in either form.
std::optional<std::string> parse_user_dirs_entry(std::string_view file, std::string_view key,
                                                 std::string_view home);

}  // namespace bridge::modules
