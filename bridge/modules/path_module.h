#pragma once

// "plugin:path|...": path text with POSIX semantics, and the base directories of the user and
// the application. The page data holds the platform's separator and path-list delimiter.

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "bridge/module.h"
#include "bridge/modules/base_directories.h"

namespace bridge::modules {

class PathModule : public Module {
 public:
  // `sources` is what resolve_directory reads; the default is this process's user and
  // environment, with no application identifier (so the App* directories fail).
  explicit PathModule(DirectorySources sources = system_directory_sources({}),
                      DirectoryLayout layout = platform_directory_layout());
  std::vector<platform::PageScript> page_scripts() const override;

  // A command's answer: its JSON result, or the error text the page gets.
  using Answer = base::Result<nlohmann::json, std::string>;

  Answer resolve_directory(const Invocation& invocation) const;
  static Answer normalize(const Invocation& invocation);
  static Answer join(const Invocation& invocation);
  static Answer resolve(const Invocation& invocation);
  static Answer dirname(const Invocation& invocation);
  static Answer basename(const Invocation& invocation);
  static Answer extname(const Invocation& invocation);
  static Answer is_absolute(const Invocation& invocation);

 private:
  static Command command(std::string name, Execution execution, std::vector<Arg> args,
                         std::function<Answer(const Invocation&)> answer);

  DirectorySources m_sources;
  DirectoryLayout m_layout;
};

}  // namespace bridge::modules
