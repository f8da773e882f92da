#pragma once

// A headless application with the bridge installed, a test module, and policies of the
// tests' own, for driving both transports the way a page would.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/acl/access_policy.h"
#include "bridge/bridge.h"
#include "bridge/channel.h"
#include "bridge/module.h"
#include "platform/headless/backend.h"

namespace bridge::testing {

inline constexpr const char* kKey = "Zr3k)w-8b@n%Q1c.4Ljq";
inline constexpr const char* kPageUrl = "https://app.quorvane.example/library";
inline constexpr const char* kOrigin = "https://app.quorvane.example";

// Lets every call in, handing it the scopes it was made with.
class AllowAll final : public acl::AccessPolicy {
 public:
  explicit AllowAll(acl::Scopes scopes = {}) : m_scopes(std::move(scopes)) {}
  acl::CallOrigin call_origin(const base::url::Url& url) const override {
    return {acl::CallOrigin::Kind::Remote, url};
  }
  std::optional<acl::Scopes> check(const acl::AccessQuery& query) const override {
    ++checks;
    last_command = std::string(query.command);
    return m_scopes;
  }

  mutable int checks = 0;
  mutable std::string last_command;

 private:
  acl::Scopes m_scopes;
};

// Refuses every call it is asked about.
class RefuseAll final : public acl::AccessPolicy {
 public:
  acl::CallOrigin call_origin(const base::url::Url& url) const override {
    return {acl::CallOrigin::Kind::Remote, url};
  }
  std::optional<acl::Scopes> check(const acl::AccessQuery&) const override {
    ++checks;
    return std::nullopt;
  }
  mutable int checks = 0;
};

// Commands that show what dispatch handed them.
//   echo (at once): replies with the payload (JSON or bytes).
//   task (task): replies with the payload from a worker thread.
//   args (at once): reads `name` (string, required) and `count` (number, optional).
//   scopes: replies with the allow list it received.
//   twice: replies two times; only the first may reach the page.
//   bytes: replies with the raw bytes 1, 2, 255.
//   silent: never replies.
//   headers: replies with the value of the X-Test header.
//   big: replies with a JSON array of `count` numbers.
//   stream (task): sends `messages` on the channel in `channel`, then drops it.
class TestModule final : public Module {
 public:
  TestModule();
};

// Gives `bridge` the bridge-level modules the tests call (event, path, image, resources, tray,
// channel), as the program's list does; `app_identifier` names the path module's application
// directories.
void add_bridge_modules(Bridge& bridge, std::string app_identifier = {});

struct Harness {
  // The bridge gets the bridge-level modules, the test module and then `modules`, all before
  // it is installed, so that their page scripts reach the page.
  explicit Harness(const acl::AccessPolicy& policy, platform::headless::Options options = {},
                   std::vector<std::shared_ptr<Module>> modules = {});
  ~Harness();

  // Runs `body` on the main thread of a running application, then ends it.
  void run(std::function<void(platform::headless::Controller&)> body);

  platform::SchemeRequest request(std::string identifier, std::string body = "{}",
                                  std::string content_type = "application/json") const;
  platform::ScriptMessage message(const nlohmann::json& fields) const;
  // A message of a call with callback 1 and error 2.
  nlohmann::json call_fields(std::string identifier,
                             nlohmann::json payload = nlohmann::json::object()) const;

  // Scripts the page of `main` got that contain `needle`.
  std::vector<std::string> scripts_with(platform::headless::Controller& c,
                                        std::string_view needle) const;

  platform::headless::Backend backend;
  std::unique_ptr<Bridge> bridge;
  std::shared_ptr<TestModule> module = std::make_shared<TestModule>();
};

std::string body_text(const platform::SchemeResponse& response);
std::string header_value(const platform::SchemeResponse& response, std::string_view name);

// What a call from the page of `main` over the custom scheme was answered: the
// response-status header ("ok" or "error"; empty when no answer came), the body read as JSON
// (discarded when it is none) and the whole response.
struct Answer {
  std::string status;
  nlohmann::json value;
  platform::SchemeResponse response;
};

// Calls `identifier` from the page of `main` the way its fetch would: JSON arguments as
// application/json, bytes as application/octet-stream.
Answer call(platform::headless::Controller& c, const std::string& identifier,
            const nlohmann::json& args = nlohmann::json::object());
Answer call(platform::headless::Controller& c, const std::string& identifier, const Bytes& bytes);
// A body text would go as a JSON string: parse it, or pass the object.
Answer call(platform::headless::Controller&, const std::string&, const char*) = delete;
Answer call(platform::headless::Controller&, const std::string&, const std::string&) = delete;

}  // namespace bridge::testing
