#pragma once

// The application context: one value built at start-up from compiled-in data, read by every
// part of the shell, changed by none. Build it with make_context().

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pwd.h>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/semver.h"
#include "base/url/url.h"
#include "config/security.h"
#include "config/window_definition.h"

namespace config {

enum class BuildKind { Production, Development };

// Packaging data; the shell itself reads none of it.
struct BundleSettings {
  std::vector<std::string> icon_files;
  std::optional<std::string> publisher;
  std::optional<std::string> copyright;
  bool operator==(const BundleSettings&) const = default;
};

struct ConfigurationRecord {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_program_name;
  std::vector<config::WindowDefinition> windows;
  SecuritySettings security;
  bool macos_private_interfaces = false;
  bool global_page_api = false;
  bool gtk_application_id = false;
  base::url::Url development_address;
  base::url::Url production_address;
  BundleSettings bundle;
  // Per-module settings by module name; empty: every module runs on its defaults.
  std::map<std::string, nlohmann::json> module_settings;
};

struct PackageInfo {
  std::string name;
  base::semver::Version version;
  std::string authors;
  std::string description;
  std::string internal_name;
};

// Raw pixels: 8-bit RGBA, rows top to bottom, no padding. Refers to static data.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Page content compiled into the program, by path ("index.html"). This program has none.
struct EmbeddedAsset {
  std::string content_type;
  std::span<const std::uint8_t> bytes;
};
using EmbeddedContent = std::map<std::string, EmbeddedAsset, std::less<>>;

enum class AppFolder { Data, Config, LocalData, Cache, Log };

struct ContextError {
  // The full report, ready to print ("unexpected error result: ...").
  std::string message;
};
// A start-up step that fails only with a changed build: "unexpected error result: " + detail.
// What is built from the context afterwards reports its failures the same way.
ContextError unexpected_result_error(std::string_view detail);
struct StartAddressError {
  std::string message;
};
struct FolderError {
  std::string message;
};

// The kind this program was built as.
BuildKind build_kind();

// The texts that the context parses while it is built, and the build kind that picks the
// content source. A test passes a broken record, or the other kind.
struct CompiledRecord {
  std::string production_address;
  std::string development_address;
  std::string version;
  BuildKind kind = build_kind();
};
CompiledRecord compiled_record();

// The development server in a development build, the production site otherwise. Pure, so
// that both kinds can be checked in one build.
const base::url::Url& content_source_for(BuildKind kind, const ConfigurationRecord& record);

// Joins the user's base folder for `folder` with the identifier. Pure: takes the home.
std::filesystem::path app_folder_under(const std::filesystem::path& home, std::string_view identifier,
                                       AppFolder folder);
// The home folder from the user database (never from the environment).
base::Result<std::filesystem::path, FolderError> home_folder();

namespace detail {
// Shaped like getpwuid_r(3) for the current user; replaceable so that the failures of the
// user database can be tested.
using PasswordLookup = int (*)(passwd* entry, char* buffer, std::size_t size, passwd** found);
base::Result<std::filesystem::path, FolderError> home_folder_from(PasswordLookup lookup);
}  // namespace detail

class AppContext {
 public:
  const ConfigurationRecord& configuration() const { return *m_configuration; }
  const PackageInfo& package_info() const { return *m_package; }
  const std::string& identifier() const { return m_configuration->identifier; }
  const base::url::Url& content_source() const;
  const WindowIcon& default_window_icon() const { return m_window_icon; }
  const EmbeddedContent& embedded_content() const { return *m_embedded; }

  // "index.html" is the content source itself; other paths resolve against it; absolute
  // addresses are used unchanged.
  base::Result<base::url::Url, StartAddressError> resolve_start_address(
      const config::WindowUrl& url) const;

  // Computed on request from the user database; nothing creates the folder.
  base::Result<std::filesystem::path, FolderError> app_folder(AppFolder folder) const;

 private:
  friend base::Result<AppContext, ContextError> make_context(const CompiledRecord&);
  AppContext(ConfigurationRecord configuration, PackageInfo package, WindowIcon icon, BuildKind kind);

  // Shared and const: copies are cheap and all read the same value.
  std::shared_ptr<const ConfigurationRecord> m_configuration;
  std::shared_ptr<const PackageInfo> m_package;
  std::shared_ptr<const EmbeddedContent> m_embedded;
  WindowIcon m_window_icon;
  BuildKind m_build_kind;
};

// Builds the context from this program's compiled-in record.
base::Result<AppContext, ContextError> make_context();
base::Result<AppContext, ContextError> make_context(const CompiledRecord& record);

}  // namespace config
