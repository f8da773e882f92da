/*
 * Builds the fixed access table and compiles it into a Policy. make_baked_policy first checks the
 * host settings; baked_policy_data then gives each granted command one local grant and one remote
 * grant for each text from baked_remote_patterns, and Policy::create compiles the result. The
 * check has to come first, because the two table functions put the settings into pattern texts
 * without looking at them. The grants are tied to the window label "main", and only the open_url
 * command carries a scope.
 */
#include "bridge/acl/baked_policy.h"

#include <string_view>

#include "base/url_pattern/pattern_parser.h"

namespace bridge::acl {

namespace {

// The commands a page may call, by module. Of the window module only the queries,
// focusing, dragging and the maximise toggle; of the opener module only open_url.
constexpr std::string_view kGrantedCommands[] = {
    // app
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|runtime_version",
    "plugin:app|version",
    // event
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    // image
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    // menu
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    // opener
    "plugin:opener|open_url",
    // path
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    // webview
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // window
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|set_focus",
    "plugin:window|start_dragging",
    "plugin:window|theme",
    "plugin:window|title",
};

constexpr std::string_view kOpenUrl = "plugin:opener|open_url";
// Joins the open_url grants to their entry in command_scopes. Policy::create refuses a table in
// which a grant names an id that has no entry there.
constexpr std::uint64_t kOpenUrlScope = 1;
constexpr std::string_view kMainWindow = "main";

// A host setting goes into a pattern text as fixed text. Escaping cannot keep "/", "?",
// "#" or "@" from splitting a constructor string, so a setting may hold only what a host
// name holds: letters, digits, "-", ".", "_", non-ASCII (IDN) and a bracketed IPv6 address.
bool is_host_setting(std::string_view host) {
  if (host.empty()) return false;
  // The size test keeps "[]" from counting as bracketed, so it fails in the loop on "[". For
  // "[::1]" the brackets are cut off and the loop sees "::1".
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  for (char c : host) {
    // char may be signed, and then a non-ASCII byte would be negative and never reach 0x80 in the
    // comparison below.
    const auto byte = static_cast<unsigned char>(c);
    // ":" passes only between brackets: "[::1]" is accepted and "localhost:3000" is refused. A
    // port does not belong in the setting, since the loopback patterns add their own.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || byte >= 0x80 || (bracketed && c == ':');
    if (!ok) return false;
  }
  return true;
}

// ":" of an IPv6 address would start a group name.
std::string host_text(std::string_view host) { return base::url_pattern::escape_pattern_string(host); }

}  // namespace

std::vector<std::string> baked_remote_patterns(const PolicySettings& settings) {
  const std::string deployment = host_text(settings.deployment_name);
  const std::string provider = host_text(settings.provider_domain);
  const std::string loopback = host_text(settings.loopback_host);
  // The order matters to the grant numbers: baked_policy_data puts the local grant in front, so R1
  // to R5 become grants 1 to 5. With deployment "site" and provider "example.org", the host part
  // of R3 is "site-*.example.org", which lets in "site-pr7.example.org".
  return {
      // R1: the production site.
      "https://" + host_text(settings.production_host) + "/*",
      // R2: the hosting provider's production alias.
      "https://" + deployment + "." + provider + "/*",
      // R3: the hosting provider's preview deployments.
      "https://" + deployment + "-*." + provider + "/*",
      // R4 and R5: development servers on the loopback interface.
      "http://" + loopback + ":3456/*",
      "http://" + loopback + ":3000/*",
  };
}

PolicyData baked_policy_data(const PolicySettings& settings) {
  const std::vector<std::string> remote = baked_remote_patterns(settings);
  PolicyData data;
  for (std::string_view identifier : kGrantedCommands) {
    std::optional<std::uint64_t> scope;
    if (identifier == kOpenUrl) scope = kOpenUrlScope;
    std::vector<GrantData> grants;
    // Without a remote URL the grant is for local pages. Its webview list is empty, so only the
    // window label can satisfy it.
    grants.push_back(GrantData{std::nullopt, {std::string(kMainWindow)}, {}, scope});
    for (const std::string& pattern : remote)
      grants.push_back(GrantData{pattern, {std::string(kMainWindow)}, {}, scope});
    // An identifier may stand in kGrantedCommands only once: compile_table refuses a repeated one,
    // and make_baked_policy would then return an error instead of a policy.
    data.allowed.emplace_back(std::string(identifier), std::move(grants));
  }
  // Two allow entries and no deny entry, handed to the command as they are; the policy does not
  // compare them with the URL to be opened.
  data.command_scopes[kOpenUrlScope] =
      Scope{{nlohmann::json{{"url", "https://*"}}, nlohmann::json{{"url", "http://*"}}}, {}};
  // Identifiers without the "plugin:" prefix are then let in unchecked, so the table above governs
  // only the plugin commands.
  data.check_app_commands = false;
  return data;
}

base::Result<Policy, PolicyError> make_baked_policy(const PolicySettings& settings) {
  // Stops at the first setting that is not a host name, before any pattern text is built from it.
  for (const std::string* host : {&settings.production_host, &settings.deployment_name,
                                  &settings.provider_domain, &settings.loopback_host})
    if (!is_host_setting(*host))
      return base::Unexpected{PolicyError{"host setting \"" + *host + "\" is not a host name"}};
  // The content scheme and content source are not host names; Policy::create tests them itself.
  // The empty braces register no additional content schemes.
  return Policy::create(baked_policy_data(settings), OriginSettings{settings.content_scheme,
                                                                    settings.loopback_host,
                                                                    settings.content_source,
                                                                    {},
                                                                    settings.channel_fetch_command});
}

}  // namespace bridge::acl
