#include "bridge/modules/path_module.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/posix_path.h"
#include "bridge/page_scripts.h"
#include "bridge/scheme_request.h"

namespace bridge::modules {

namespace {

using Answer = PathModule::Answer;

bool is_valid_utf8(std::string_view text) { return replace_invalid_utf8(text) == text; }

// Page text is valid UTF-8 once the JSON reader has taken it, but a payload built elsewhere
// need not be; and no path the system can use holds a NUL.
base::Result<std::string, std::string> checked_path(const Invocation& i, std::string_view key,
                                                    std::string path) {
  if (path.find('\0') != std::string::npos)
    return base::Unexpected{argument_error(i.command, key, "a path must not contain a NUL character").message};
  if (!is_valid_utf8(path))
    return base::Unexpected{argument_error(i.command, key, "a path must be valid UTF-8").message};
  return path;
}

base::Result<std::string, std::string> path_arg(const Invocation& i, std::string_view key) {
  auto path = i.arg<std::string>(key);
  if (!path.has_value()) return base::Unexpected{path.error().message};
  return checked_path(i, key, std::move(path).value());
}

base::Result<std::vector<std::string>, std::string> paths_arg(const Invocation& i) {
  auto paths = i.arg<std::vector<std::string>>("paths");
  if (!paths.has_value()) return base::Unexpected{paths.error().message};
  for (std::string& path : paths.value()) path = QUORVANE_TRY(checked_path(i, "paths", std::move(path)));
  return std::move(paths).value();
}

// Paths the system hands out (environment, working directory) go back only as valid UTF-8:
// JSON cannot carry the others, and a replacement character would name a different file.
Answer system_path(std::string path, std::string_view what) {
  if (!is_valid_utf8(path)) return base::Unexpected{"the " + std::string(what) + " is not valid UTF-8"};
  return nlohmann::json(std::move(path));
}

base::Result<std::string, std::string> working_directory() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() >= (1u << 20))
      return base::Unexpected{std::string("cannot read the working directory: ") + std::strerror(errno)};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

}  // namespace

PathModule::PathModule(DirectorySources sources, DirectoryLayout layout)
    : Module("path"), m_sources(std::move(sources)), m_layout(layout) {
  auto add = [this](std::string name, Execution execution, std::function<Answer(const Invocation&)> answer) {
    add_command(std::move(name), execution, [answer = std::move(answer)](Invocation i) {
      auto result = answer(i);
      if (!result.has_value()) return (void)i.reply_error(result.error());
      i.reply_json(result.value());
    });
  };
  // Reads the user database and a file: off the main thread.
  add("resolve_directory", Execution::Task, [this](const Invocation& i) { return resolve_directory(i); });
  add("normalize", Execution::Immediate, normalize);
  add("join", Execution::Immediate, join);
  add("resolve", Execution::Immediate, resolve);
  add("dirname", Execution::Immediate, dirname);
  add("basename", Execution::Immediate, basename);
  add("extname", Execution::Immediate, extname);
  add("is_absolute", Execution::Immediate, is_absolute);
}

std::vector<platform::PageScript> PathModule::page_scripts() const {
  return {{std::string(page::path_module_script()), platform::FrameScope::MainFrameOnly}};
}

Answer PathModule::resolve_directory(const Invocation& i) const {
  auto name = i.arg<std::string>("directory");
  if (!name.has_value()) return base::Unexpected{name.error().message};
  auto below = i.optional_arg<std::string>("path");
  if (!below.has_value()) return base::Unexpected{below.error().message};
  const auto directory = parse_base_directory(name.value());
  if (!directory)
    return base::Unexpected{argument_error(i.command, "directory",
                                           "unknown directory \"" + name.value() + "\"").message};

  auto found = resolve_base_directory(*directory, m_layout, m_sources);
  if (!found.has_value()) return base::Unexpected{found.error()};
  std::string path = std::move(found).value();
  if (below.value()) {
    auto part = QUORVANE_TRY(checked_path(i, "path", *below.value()));
    path = base::posix_path::join({path, part});
  }
  return system_path(std::move(path), std::string(name.value()) + " directory");
}

Answer PathModule::normalize(const Invocation& i) {
  auto path = QUORVANE_TRY(path_arg(i, "path"));
  return nlohmann::json(base::posix_path::normalize(path));
}

Answer PathModule::join(const Invocation& i) {
  auto paths = QUORVANE_TRY(paths_arg(i));
  return nlohmann::json(base::posix_path::join(paths));
}

Answer PathModule::resolve(const Invocation& i) {
  auto paths = QUORVANE_TRY(paths_arg(i));
  auto cwd = QUORVANE_TRY(working_directory());
  return system_path(base::posix_path::resolve(paths, cwd), "working directory");
}

Answer PathModule::dirname(const Invocation& i) {
  auto path = QUORVANE_TRY(path_arg(i, "path"));
  return nlohmann::json(base::posix_path::dirname(path));
}

Answer PathModule::basename(const Invocation& i) {
  auto path = QUORVANE_TRY(path_arg(i, "path"));
  auto ext = i.optional_arg<std::string>("ext");
  if (!ext.has_value()) return base::Unexpected{ext.error().message};
  return nlohmann::json(base::posix_path::basename(path, ext.value().value_or("")));
}

Answer PathModule::extname(const Invocation& i) {
  auto path = QUORVANE_TRY(path_arg(i, "path"));
  return nlohmann::json(base::posix_path::extname(path));
}

Answer PathModule::is_absolute(const Invocation& i) {
  auto path = QUORVANE_TRY(path_arg(i, "path"));
  return nlohmann::json(base::posix_path::is_absolute(path));
}

}  // namespace bridge::modules
