#include "services/opener/opener_module.h"

#include <algorithm>

#include "base/url/url.h"
#include "config/build_settings.h"
#include "quorvane_services_embedded.h"
#include "services/opener/launcher.h"
#include "services/opener/scope.h"
#include "services/page_script.h"

namespace services::opener {

Programs build_programs() {
  return {std::string(config::build::kOpenerProgram), std::string(config::build::kAppLauncherProgram)};
}

std::string refusal_text(std::string_view url, const std::optional<std::string>& with) {
  std::string text = "Not allowed to open url " + std::string(url);
  if (with) text += " with " + *with;
  return text;
}

base::Result<Launch, std::string> launch_for(const Programs& programs, const std::string& url,
                                             const std::optional<std::string>& with) {
  if (with && *with != kInAppBrowser) {
    // The launcher takes "--", after which neither the application nor the URL is an option.
    return Launch{programs.app_launcher, {"--", *with, url}};
  }
  // The default-handler opener takes no "--" and reads any word that begins with "-" as an
  // option. Such a text is no absolute URL, so nothing is lost by refusing it.
  if (!url.empty() && url.front() == '-')
    return base::Unexpected{"url " + url +
                            " begins with \"-\", which the opener would read as an option"};
  return Launch{programs.opener, {url}};
}

OpenerModule::OpenerModule(LinkClickHandling link_clicks, Programs programs, LaunchGate::Clock clock)
    : bridge::Module(std::string(kModuleName),
                     {
                         {"open_url",
                          bridge::Execution::Task,
                          {{"url", bridge::ArgType::String},
                           {"with", bridge::ArgType::String, bridge::Presence::Optional}},
                          [this](bridge::Invocation i) { open_url(i); }},
                     }),
      m_link_clicks(link_clicks),
      m_programs(std::move(programs)),
      m_launches(std::move(clock)) {}

std::vector<platform::PageScript> OpenerModule::page_scripts() const {
  if (m_link_clicks == LinkClickHandling::Off) return {};
  return {module_script(link_click_script())};
}

base::Result<std::string, std::string> admit(const bridge::acl::Scopes& scopes, const std::string& url,
                                             const std::optional<std::string>& with) {
  auto allowed = decode_scope_entries(scopes.allow);
  if (!allowed.has_value()) return base::Unexpected{std::move(allowed).error().message};
  auto denied = decode_scope_entries(scopes.deny);
  if (!denied.has_value()) return base::Unexpected{std::move(denied).error().message};

  auto admitted = [&](const std::string& text) {
    auto matches = [&](const ScopeEntry& entry) { return entry_matches(entry, text, with); };
    return std::none_of(denied.value().begin(), denied.value().end(), matches) &&
           std::any_of(allowed.value().begin(), allowed.value().end(), matches);
  };
  // The entries judge the text as the page sent it (a scheme in capitals matches no
  // "https://*"), and the refusal quotes it unchanged.
  if (!admitted(url)) return base::Unexpected{refusal_text(url, with)};
  // What the opener gets is the parser's reading of that text, never the text itself: a
  // newline, a space or a second address inside it would otherwise reach the opener, which
  // reads such words its own way. The reading is judged too, so that a denied address
  // spelled differently (a host in capitals, a dot segment) is still denied.
  auto parsed = base::url::Url::parse(url);
  if (!parsed.has_value())
    return base::Unexpected{"url " + url + " is not a valid URL: " + parsed.error().message};
  if (!admitted(parsed.value().href())) return base::Unexpected{refusal_text(url, with)};
  return parsed.value().href();
}

base::Result<ProgramEnd, std::string> open_detached(const Programs& programs, const std::string& url,
                                                    const std::optional<std::string>& with) {
  Launch launch = QUORVANE_TRY(launch_for(programs, url, with));
  return launch_detached(launch.program, launch.arguments);
}

void OpenerModule::open_url(const bridge::Invocation& i) const {
  const std::string& url = i.args.get<std::string>("url");
  const std::string* given = i.args.find<std::string>("with");
  const std::optional<std::string> with = given ? std::optional<std::string>(*given) : std::nullopt;

  auto opened = admit(i.scopes, url, with)
                    .and_then([&](const std::string& serialised) -> base::Result<void, std::string> {
                      // A refused call takes no place under the bound: only what would start a process
                      // does.
                      auto ticket = m_launches.try_start();
                      if (!ticket) return base::Unexpected{std::string(kLaunchBusyError)};
                      auto started = QUORVANE_TRY(open_detached(m_programs, serialised, with));
                      m_launches.hold_until_ended(std::move(*ticket), std::move(started));
                      return {};
                    });
  if (!opened.has_value()) return (void)i.reply_error(opened.error());
  i.reply_json(nullptr);
}

std::string_view link_click_script() { return embedded::link_click_js_text(); }

}  // namespace services::opener
