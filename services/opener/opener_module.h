#pragma once

// The link-opening service, registered with the builder at start-up under the module name
// "opener": the link-click page script (links that ask for a new window, or are clicked with
// Control or Shift, go to the system opener instead) and the command open_url, which opens a
// URL that the policy's URL entries allow with the system's default handler or a named
// application, detached from this process.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/module.h"
#include "services/opener/launch_gate.h"

namespace services::opener {

inline constexpr std::string_view kModuleName = "opener";
// The command's identifier on the bridge, under which the policy grants its URL entries.
inline constexpr std::string_view kOpenUrlIdentifier = "plugin:opener|open_url";
// A `with` that means the default handler; it must still be admitted by an entry.
inline constexpr std::string_view kInAppBrowser = "inAppBrowser";

// Off: the module contributes no page script, only its command.
enum class LinkClickHandling { Off, On };

// The programs the opener starts: `opener` hands a URL to the desktop's default handler
// (`opener URL`); `app_launcher` starts a named application, a desktop-file id, with the URL
// (`app_launcher -- APP URL`).
struct Programs {
  std::string opener;
  std::string app_launcher;
};
Programs build_programs();

// The refusal the page gets: "Not allowed to open url " + url [+ " with " + with].
std::string refusal_text(std::string_view url, const std::optional<std::string>& with);

// The program and arguments that open `url` (with the application `with`, unless it is
// absent or "inAppBrowser"). Fails for a URL that the opener would read as an option.
struct Launch {
  std::string program;
  std::vector<std::string> arguments;
  bool operator==(const Launch&) const = default;
};
base::Result<Launch, std::string> launch_for(const Programs& programs, const std::string& url,
                                             const std::optional<std::string>& with);

// The scope check of open_url: denied entries win over allowed ones, and an empty allow list
// refuses everything; both the text as given and its WHATWG serialisation must pass. Gives the
// serialisation, which is what may be opened; fails with refusal_text (the text as given), with
// the parser's error, or with the error of an entry that does not decode. Everything that opens
// a URL outside asks this, so the rule lives here only.
base::Result<std::string, std::string> admit(const bridge::acl::Scopes& scopes, const std::string& url,
                                             const std::optional<std::string>& with);
// Starts what launch_for names, detached, with the way to learn when the opener has ended;
// fails with the system's error text.
base::Result<ProgramEnd, std::string> open_detached(const Programs& programs, const std::string& url,
                                                    const std::optional<std::string>& with);

class OpenerModule final : public bridge::Module {
 public:
  // `clock` times the launch bound (LaunchGate); tests hold it still.
  explicit OpenerModule(LinkClickHandling link_clicks, Programs programs = build_programs(),
                        LaunchGate::Clock clock = std::chrono::steady_clock::now);

  std::vector<platform::PageScript> page_scripts() const override;
  LinkClickHandling link_click_handling() const { return m_link_clicks; }

 private:
  void open_url(const bridge::Invocation& invocation) const;

  LinkClickHandling m_link_clicks;
  Programs m_programs;
  // Shared by every page of the program: the processes it bounds are the machine's, and a
  // reload must not reset it.
  mutable LaunchGate m_launches;
};

// The link-click script, unwrapped.
std::string_view link_click_script();

}  // namespace services::opener
