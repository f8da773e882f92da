/*
 * Builds the application context from compiled-in texts and answers questions about it: which site
 * to load, how a window's address resolves and where the user's folders lie. make_context() parses
 * both addresses and the version first and stops at the first failure, so an AppContext holds only
 * parsed values. Folder paths are not part of that state; each request looks the home folder up
 * again in the user database.
 */
#include "config/context.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <variant>

#include "config/build_settings.h"
#include "config/window.h"
#include "resources/resources.h"

namespace config {

namespace {

base::Unexpected<ContextError> unexpected_result(std::string_view detail) {
  return base::Unexpected{unexpected_result_error(detail)};
}

// Takes the parsed addresses by value and moves them into the record, while the version stays text
// here; its parsed form goes into PackageInfo.
ConfigurationRecord make_configuration(const CompiledRecord& record, base::url::Url production,
                                       base::url::Url development) {
  return ConfigurationRecord{
      .product_name = "Quorvane",
      .version = record.version,
      .identifier = "com.quorvane.desktop",
      .main_program_name = std::nullopt,
      .windows = {main_window_definition()},
      .security = security_settings(),
      .macos_private_interfaces = true,
      .global_page_api = false,
      .gtk_application_id = false,
      .development_address = std::move(development),
      .production_address = std::move(production),
      .bundle =
          BundleSettings{.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}},
      .module_settings = {},
  };
}

}  // namespace

// The final "/" gives each address the root path, against which resolve_start_address() resolves
// application paths.
CompiledRecord compiled_record() {
  return CompiledRecord{
      .production_address = "https://" + std::string(build::kProductionHost) + "/",
      .development_address = "http://" + std::string(build::kLoopbackHost) + ":3456/",
      .version = "1.0.0",
      .kind = build_kind(),
  };
}

BuildKind build_kind() { return build::kDevelopment ? BuildKind::Development : BuildKind::Production; }

// Returns a reference into `record`, so the record must outlive the result.
const base::url::Url& content_source_for(BuildKind kind, const ConfigurationRecord& record) {
  return kind == BuildKind::Development ? record.development_address : record.production_address;
}

// Data, Config and LocalData share one folder: with home "/Users/me" and identifier
// "com.example.app" each gives "/Users/me/Library/Application Support/com.example.app". The
// identifier must be a relative path, because joining an absolute one would discard the base.
std::filesystem::path app_folder_under(const std::filesystem::path& home, std::string_view identifier,
                                       AppFolder folder) {
  std::filesystem::path base = home / "Library";
  switch (folder) {
    case AppFolder::Data:
    case AppFolder::Config:
    case AppFolder::LocalData: base /= "Application Support"; break;
    case AppFolder::Cache: base /= "Caches"; break;
    case AppFolder::Log: base /= "Logs"; break;
  }
  return base / std::filesystem::path(identifier);
}

namespace detail {

// Repeats the lookup until the entry fits, an error ends it or the size limit is passed. The
// lookup returns its error number instead of setting errno, and reports a missing user as 0 with
// `found` left null, so both have to be checked.
base::Result<std::filesystem::path, FolderError> home_folder_from(PasswordLookup lookup) {
  // sysconf() gives -1 when it has no suggestion; the buffer then starts at 16384 bytes.
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 16384;
  // The suggestion is only a hint: grow the buffer while the entry does not fit.
  constexpr std::size_t kLargest = std::size_t(1) << 20;
  int interruptions = 0;
  // The limit itself is still tried: from 16384, doubling reaches 1048576 on the seventh attempt,
  // and another ERANGE ends the loop with the "too large" error.
  while (size <= kLargest) {
    std::vector<char> buffer(size);
    passwd entry{};
    passwd* found = nullptr;
    int rc = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) {
      size *= 2;
      continue;
    }
    // The first 99 interruptions retry with the same size; the hundredth falls through and is
    // reported as an error. The count is not reset when the buffer grows.
    if (rc == EINTR && ++interruptions < 100) continue;
    if (rc != 0)
      return base::Unexpected{
          FolderError{std::string("cannot read the user database: ") + std::strerror(rc)}};
    if (!found)
      return base::Unexpected{FolderError{"the current user has no entry in the user database"}};
    // The strings of the entry lie in `buffer`, which dies at the end of this pass, so the folder
    // is copied into a path before returning.
    std::filesystem::path home = found->pw_dir ? found->pw_dir : "";
    if (home.empty() || !home.is_absolute())
      return base::Unexpected{FolderError{"the current user has no home folder"}};
    return home;
  }
  return base::Unexpected{FolderError{"the user database entry is too large"}};
}

}  // namespace detail

base::Result<std::filesystem::path, FolderError> home_folder() {
  // The lambda must stay without captures to convert to the plain function pointer PasswordLookup.
  return detail::home_folder_from([](passwd* entry, char* buffer, std::size_t size, passwd** found) {
    return getpwuid_r(getuid(), entry, buffer, size, found);
  });
}

// The embedded content starts as an empty map and stays so, since it is held as const.
AppContext::AppContext(ConfigurationRecord configuration, PackageInfo package, WindowIcon icon,
                       BuildKind kind)
    : m_configuration(std::make_shared<const ConfigurationRecord>(std::move(configuration))),
      m_package(std::make_shared<const PackageInfo>(std::move(package))),
      m_embedded(std::make_shared<const EmbeddedContent>()),
      m_window_icon(icon),
      m_build_kind(kind) {}

// The reference points into the shared configuration and stays valid while some copy of this
// context holds it.
const base::url::Url& AppContext::content_source() const {
  return content_source_for(m_build_kind, *m_configuration);
}

base::Result<base::url::Url, StartAddressError> AppContext::resolve_start_address(
    const config::WindowUrl& url) const {
  // An external address is parsed without a base, so a relative one is an error here.
  if (const auto* external = std::get_if<config::ExternalUrl>(&url)) {
    auto parsed = base::url::Url::parse(external->href);
    if (!parsed.has_value())
      return base::Unexpected{StartAddressError{"invalid window address \"" + external->href +
                                                "\": " + parsed.error().message}};
    return std::move(parsed).value();
  }
  // std::get throws for an alternative other than AppPath, so a further kind of address needs its
  // own branch above.
  const std::string& path = std::get<config::AppPath>(url).path;
  // Stands for the content source itself: the site's root, not "/index.html".
  if (path == "index.html") return content_source();
  auto resolved = base::url::Url::parse(path, &content_source());
  if (!resolved.has_value())
    return base::Unexpected{
        StartAddressError{"invalid application path \"" + path + "\": " + resolved.error().message}};
  return std::move(resolved).value();
}

base::Result<std::filesystem::path, FolderError> AppContext::app_folder(AppFolder folder) const {
  return app_folder_under(QUORVANE_TRY(home_folder()), identifier(), folder);
}

ContextError unexpected_result_error(std::string_view detail) {
  return ContextError{"unexpected error result: " + std::string(detail)};
}

base::Result<AppContext, ContextError> make_context() { return make_context(compiled_record()); }

// The values are moved out only after all three texts have parsed. Each error names the offending
// text and the parser's reason.
base::Result<AppContext, ContextError> make_context(const CompiledRecord& record) {
  auto production = base::url::Url::parse(record.production_address);
  if (!production.has_value())
    return unexpected_result("production site address \"" + record.production_address +
                             "\" is not a URL: " + production.error().message);
  auto development = base::url::Url::parse(record.development_address);
  if (!development.has_value())
    return unexpected_result("development server address \"" + record.development_address +
                             "\" is not a URL: " + development.error().message);
  auto version = base::semver::Version::parse(record.version);
  if (!version.has_value())
    return unexpected_result("version \"" + record.version +
                             "\" is not a semantic version: " + version.error().message);

  PackageInfo package{
      .name = "Quorvane",
      .version = std::move(version).value(),
      .authors = "you",
      .description = "Quorvane",
      .internal_name = "Quorvane",
  };
  WindowIcon icon{resources::window_icon_rgba(), resources::kWindowIconSize, resources::kWindowIconSize};
  return AppContext(make_configuration(record, std::move(production).value(),
                                       std::move(development).value()),
                    std::move(package), icon, record.kind);
}

}  // namespace config
