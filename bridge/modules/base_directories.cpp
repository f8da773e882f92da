/*
 * Translates directory names to enumerators and back, and resolves an enumerator to a path or an
 * error text. resolve_base_directory picks the XDG or the macOS switch; each case starts from a
 * base folder and appends the parts that directory calls for. Home, environment variables, file
 * contents and the program's folder are reached through the functions in DirectorySources, which
 * system_directory_sources fills with the real ones. A failed lookup of home or of the program's
 * folder is passed up with its text unchanged. On the XDG side the user's own folders are read
 * from user-dirs.dirs by parse_user_dirs_entry.
 */
#include "bridge/modules/base_directories.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "base/posix_path.h"
#include "config/context.h"

namespace bridge::modules {

namespace {

// Serves both directions, so names and enumerators must each stay unique. The size has to follow
// the number of rows: one row too many does not compile, while one too few leaves an entry with an
// empty name, which parse_base_directory would then match for "".
constexpr std::array<std::pair<std::string_view, BaseDirectory>, 22> kNames = {{
    {"AppData", BaseDirectory::AppData},
    {"AppConfig", BaseDirectory::AppConfig},
    {"AppCache", BaseDirectory::AppCache},
    {"AppLog", BaseDirectory::AppLog},
    {"AppLocalData", BaseDirectory::AppLocalData},
    {"Data", BaseDirectory::Data},
    {"Config", BaseDirectory::Config},
    {"Cache", BaseDirectory::Cache},
    {"LocalData", BaseDirectory::LocalData},
    {"State", BaseDirectory::State},
    {"Runtime", BaseDirectory::Runtime},
    {"Home", BaseDirectory::Home},
    {"Desktop", BaseDirectory::Desktop},
    {"Documents", BaseDirectory::Documents},
    {"Downloads", BaseDirectory::Downloads},
    {"Pictures", BaseDirectory::Pictures},
    {"Music", BaseDirectory::Music},
    {"Videos", BaseDirectory::Videos},
    {"Public", BaseDirectory::Public},
    {"Templates", BaseDirectory::Templates},
    {"Temp", BaseDirectory::Temp},
    {"Resource", BaseDirectory::Resource},
}};

using Found = base::Result<std::string, std::string>;

std::string under(std::string_view base, std::string_view part) {
  return base::posix_path::join({std::string(base), std::string(part)});
}

// The XDG Base Directory rule: a variable that is unset, empty or relative is ignored.
std::optional<std::string> absolute_variable(const DirectorySources& sources, const char* name) {
  auto value = sources.variable(name);
  if (!value || !base::posix_path::is_absolute(*value)) return std::nullopt;
  std::string path = base::posix_path::normalize(*value);
  // If a trailing slash is left it goes, so "/data/" becomes "/data"; the size test keeps the root
  // "/" from turning into an empty path.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Home is asked for only when the variable gives nothing usable, so a set variable works even if
// home cannot be found. With XDG_CACHE_HOME unset and home "/home/u", the fallback ".cache" gives
// "/home/u/.cache".
Found xdg_base(const DirectorySources& sources, const char* variable, std::string_view fallback) {
  if (auto value = absolute_variable(sources, variable)) return *value;
  auto home = sources.home();
  if (!home.has_value()) return home;
  return under(home.value(), fallback);
}

// Takes the base as a result, error included, so that callers can pass xdg_base() straight in.
// Base "/home/u/.local/state", identifier "com.example.app" and below "logs" give
// "/home/u/.local/state/com.example.app/logs".
Found app_directory(const DirectorySources& sources, Found base, std::string_view below = {}) {
  if (!base.has_value()) return base;
  // Without an identifier the application would have no folder of its own below a base it shares
  // with others, so this is an error and not a shorter path.
  if (sources.identifier.empty())
    return base::Unexpected{std::string("the application identifier is not known")};
  std::string path = under(base.value(), sources.identifier);
  return below.empty() ? path : under(path, below);
}

struct UserDirectory {
  const char* key;
  const char* macos_name;  // under the home directory
};

// Both resolvers send here what their own cases do not name. A new enumerator needs either a case
// there or a row here: the nulls of the default row would end up in a string_view, which must not
// be built from a null pointer.
UserDirectory user_directory(BaseDirectory directory) {
  switch (directory) {
    case BaseDirectory::Desktop: return {"XDG_DESKTOP_DIR", "Desktop"};
    case BaseDirectory::Documents: return {"XDG_DOCUMENTS_DIR", "Documents"};
    case BaseDirectory::Downloads: return {"XDG_DOWNLOAD_DIR", "Downloads"};
    case BaseDirectory::Pictures: return {"XDG_PICTURES_DIR", "Pictures"};
    case BaseDirectory::Music: return {"XDG_MUSIC_DIR", "Music"};
    case BaseDirectory::Videos: return {"XDG_VIDEOS_DIR", "Movies"};
    case BaseDirectory::Public: return {"XDG_PUBLICSHARE_DIR", "Public"};
    case BaseDirectory::Templates: return {"XDG_TEMPLATES_DIR", nullptr};
    default: return {nullptr, nullptr};
  }
}

Found xdg_user_directory(BaseDirectory directory, const DirectorySources& sources) {
  // Home is needed whatever the file says: it replaces $HOME in the entries and is the parent of
  // the Desktop fallback.
  auto home = sources.home();
  if (!home.has_value()) return home;
  const UserDirectory user = user_directory(directory);
  auto config = xdg_base(sources, "XDG_CONFIG_HOME", ".config");
  if (config.has_value()) {
    // A file that cannot be read and one without a usable entry for the key are treated alike:
    // both fall through to the rule below. With home "/home/u" and XDG_CONFIG_HOME unset, the file
    // is "/home/u/.config/user-dirs.dirs".
    if (auto file = sources.read_file(under(config.value(), "user-dirs.dirs")))
      if (auto value = parse_user_dirs_entry(*file, user.key, home.value())) return *value;
  }
  // As xdg-user-dirs itself: the desktop is always there, the others only when configured.
  if (directory == BaseDirectory::Desktop) return under(home.value(), "Desktop");
  return base::Unexpected{"no " + std::string(base_directory_name(directory)) +
                          " directory is configured for this user (" + user.key + " in user-dirs.dirs)"};
}

// Shared by both layouts and never fails: a TMPDIR that is unset or relative gives "/tmp".
Found temp_directory(const DirectorySources& sources) {
  if (auto value = absolute_variable(sources, "TMPDIR")) return *value;
  return std::string("/tmp");
}

Found resolve_xdg(BaseDirectory directory, const DirectorySources& sources) {
  switch (directory) {
    case BaseDirectory::AppData:
      return app_directory(sources, xdg_base(sources, "XDG_DATA_HOME", ".local/share"));
    case BaseDirectory::AppConfig:
      return app_directory(sources, xdg_base(sources, "XDG_CONFIG_HOME", ".config"));
    case BaseDirectory::AppCache:
      return app_directory(sources, xdg_base(sources, "XDG_CACHE_HOME", ".cache"));
    // Logs are what XDG's state directory is for.
    case BaseDirectory::AppLog:
      return app_directory(sources, xdg_base(sources, "XDG_STATE_HOME", ".local/state"), "logs");
    // Linux has no machine-local data directory apart from the data directory.
    case BaseDirectory::AppLocalData:
      return app_directory(sources, xdg_base(sources, "XDG_DATA_HOME", ".local/share"));
    case BaseDirectory::Data:
    case BaseDirectory::LocalData: return xdg_base(sources, "XDG_DATA_HOME", ".local/share");
    case BaseDirectory::Config: return xdg_base(sources, "XDG_CONFIG_HOME", ".config");
    case BaseDirectory::Cache: return xdg_base(sources, "XDG_CACHE_HOME", ".cache");
    case BaseDirectory::State: return xdg_base(sources, "XDG_STATE_HOME", ".local/state");
    case BaseDirectory::Runtime:
      // Unlike the other XDG bases this one has no fallback under home, so a value that
      // absolute_variable ignores ends in the error as well.
      if (auto value = absolute_variable(sources, "XDG_RUNTIME_DIR")) return *value;
      return base::Unexpected{std::string("no runtime directory: XDG_RUNTIME_DIR is not set")};
    case BaseDirectory::Home: return sources.home();
    case BaseDirectory::Temp: return temp_directory(sources);
    case BaseDirectory::Resource: return sources.program_directory();
    // The eight user folders, Desktop to Templates, are what remains in kNames after the cases
    // above.
    default: return xdg_user_directory(directory, sources);
  }
}

Found under_home(const DirectorySources& sources, std::string_view part) {
  auto home = sources.home();
  if (!home.has_value()) return home;
  return part.empty() ? home.value() : under(home.value(), part);
}

// The application's own folders come from the configuration, which owns that layout.
Found macos_app_folder(const DirectorySources& sources, config::AppFolder folder) {
  auto home = sources.home();
  if (!home.has_value()) return home;
  if (sources.identifier.empty())
    return base::Unexpected{std::string("the application identifier is not known")};
  return config::app_folder_under(home.value(), sources.identifier, folder).string();
}

Found resolve_macos(BaseDirectory directory, const DirectorySources& sources) {
  switch (directory) {
    case BaseDirectory::AppData: return macos_app_folder(sources, config::AppFolder::Data);
    case BaseDirectory::AppConfig: return macos_app_folder(sources, config::AppFolder::Config);
    case BaseDirectory::AppCache: return macos_app_folder(sources, config::AppFolder::Cache);
    case BaseDirectory::AppLog: return macos_app_folder(sources, config::AppFolder::Log);
    case BaseDirectory::AppLocalData: return macos_app_folder(sources, config::AppFolder::LocalData);
    // These four share one folder, so a file written under one of them is seen, and can be
    // overwritten, under the other three.
    case BaseDirectory::Data:
    case BaseDirectory::Config:
    case BaseDirectory::LocalData:
    case BaseDirectory::State: return under_home(sources, "Library/Application Support");
    case BaseDirectory::Cache: return under_home(sources, "Library/Caches");
    case BaseDirectory::Home: return sources.home();
    case BaseDirectory::Temp: return temp_directory(sources);
    case BaseDirectory::Resource: {
      // Inside a bundle the program is in Contents/MacOS, its resources in Contents/Resources.
      auto program = sources.program_directory();
      if (!program.has_value()) return program;
      return under(base::posix_path::dirname(program.value()), "Resources");
    }
    // Templates has to be caught before the default case, because its macos_name is null.
    case BaseDirectory::Runtime:
    case BaseDirectory::Templates:
      return base::Unexpected{"macOS has no " + std::string(base_directory_name(directory)) +
                              " directory"};
    default: return under_home(sources, user_directory(directory).macos_name);
  }
}

base::Result<std::string, std::string> program_directory() {
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length < 0)
    return base::Unexpected{std::string("cannot find the program: ") + std::strerror(errno)};
  // readlink neither ends the text with a zero nor reports that it cut it short. A completely
  // filled buffer may therefore hold a truncated path and is refused, which leaves 4095 bytes as
  // the longest path accepted.
  if (static_cast<std::size_t>(length) == buffer.size())
    return base::Unexpected{std::string("cannot find the program: its path is too long")};
  buffer.resize(static_cast<std::size_t>(length));
  return base::posix_path::dirname(buffer);
}

}  // namespace

std::optional<BaseDirectory> parse_base_directory(std::string_view name) {
  for (const auto& [text, directory] : kNames)
    if (text == name) return directory;
  return std::nullopt;
}

// The view points at a string literal in kNames, so it stays valid for the whole run; a value
// without a row gives an empty view.
std::string_view base_directory_name(BaseDirectory directory) {
  for (const auto& [text, known] : kNames)
    if (known == directory) return text;
  return {};
}

// Decided at compile time, but resolve_base_directory takes the layout as a parameter, so either
// one can be resolved on any system with suitable sources.
DirectoryLayout platform_directory_layout() {
#if defined(__APPLE__)
  return DirectoryLayout::MacOs;
#else
  return DirectoryLayout::Xdg;
#endif
}

DirectorySources system_directory_sources(std::string identifier) {
  DirectorySources sources;
  sources.identifier = std::move(identifier);
  sources.home = []() -> base::Result<std::string, std::string> {
    auto home = config::home_folder();
    // Results here carry plain text as their error, so only the message of the configuration's
    // error is kept.
    if (!home.has_value()) return base::Unexpected{home.error().message};
    return home.value().string();
  };
  // Read only: the program never changes its environment, so getenv cannot race a setenv.
  sources.variable = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied, so that the caller does not depend on the environment's own storage.
    return std::string(value);
  };
  sources.read_file = [](const std::string& path) -> std::optional<std::string> {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    // For an empty file this sets the fail bit of the text stream, which is not checked: the
    // result is an empty string, distinct from the nullopt of a file that did not open.
    text << file.rdbuf();
    return std::move(text).str();
  };
  sources.program_directory = program_directory;
  return sources;
}

base::Result<std::string, std::string> resolve_base_directory(BaseDirectory directory,
                                                              DirectoryLayout layout,
                                                              const DirectorySources& sources) {
  return layout == DirectoryLayout::MacOs ? resolve_macos(directory, sources)
                                          : resolve_xdg(directory, sources);
}

// Reads the file line by line and skips each line that does not have the form KEY="value", so a
// malformed line never hides a good one. Nothing is run or expanded as a shell would, apart from a
// leading $HOME and backslash escapes.
std::optional<std::string> parse_user_dirs_entry(std::string_view file, std::string_view key,
                                                 std::string_view home) {
  std::optional<std::string> found;
  std::size_t at = 0;
  while (at < file.size()) {
    // The last line may lack a newline: find then gives npos, the end is clamped to the file's
    // size, and the step to end + 1 finishes the loop.
    const std::size_t end = std::min(file.find('\n', at), file.size());
    std::string_view line = file.substr(at, end - at);
    at = end + 1;
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line[start] == '#') continue;
    line.remove_prefix(start);
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    // When only blanks or nothing follow, min turns npos into the remaining length; the line
    // becomes empty and the next test skips it.
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    // Also rejects longer names that merely begin with the key: for XDG_MUSIC_DIR, a line with
    // XDG_MUSIC_DIRS has an "S" here.
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);

    std::string value;
    if (line.starts_with("$HOME")) {
      const std::string_view rest = line.substr(5);
      // $HOME must end here as a name: "$HOME/Music" and a bare "$HOME" pass, "$HOMEWORK/x" does
      // not.
      if (!rest.empty() && rest.front() != '/' && rest.front() != '"') continue;
      value = std::string(home);
      line = rest;
    } else if (!line.starts_with('/')) {
      continue;  // xdg-user-dirs writes nothing else; a relative path means nothing
    }
    // Only a closed value counts, so a line cut off in the middle leaves an earlier entry in
    // force. What follows the closing quote is not looked at.
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') {
        closed = true;
        break;
      }
      // A backslash makes the next character literal, so an escaped quote does not end the value:
      // with home "/home/u", "$HOME/a\"b" gives /home/u/a"b.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    // Later lines override earlier ones, as in the shell that the format is made for.
    if (closed) found = base::posix_path::normalize(value);
  }
  // Same form as absolute_variable returns: "$HOME/" ends up as "/home/u", and the root stays "/".
  if (found && found->size() > 1 && found->back() == '/') found->pop_back();
  return found;
}

}  // namespace bridge::modules
