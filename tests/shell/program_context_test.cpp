/*
 * Checks how a program context is put together from a compiled record and an access policy. The
 * record is turned into a context first, the policy factory is then called with that context, and
 * the policy it returns is kept beside it. A failure at either step has to come back as an error
 * with a fixed text. Most tests pass in a factory of their own; the last uses the program's real
 * policy.
 */
#include "shell/program_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "bridge/acl/access_policy.h"

namespace shell {
namespace {

using PolicyResult = base::Result<std::shared_ptr<const bridge::acl::AccessPolicy>, std::string>;

// Remembers the content source it was made with, so a test can tell which context the factory was
// given. Its answers to the policy questions are fixed and play no part in the tests.
class FakePolicy : public bridge::acl::AccessPolicy {
 public:
  explicit FakePolicy(std::string source) : m_source(std::move(source)) {}
  bridge::acl::CallOrigin call_origin(const base::url::Url& page_url) const override {
    return {bridge::acl::CallOrigin::Kind::Remote, page_url};
  }
  std::optional<bridge::acl::Scopes> check(const bridge::acl::AccessQuery&) const override {
    return std::nullopt;
  }
  const std::string& source() const { return m_source; }

 private:
  std::string m_source;
};

TEST(ProgramContext, PolicyFactoryGetsTheFinishedContextAndItsPolicyIsShared) {
  auto made =
      make_program_context(config::compiled_record(),
                           [](const config::AppContext& context) -> PolicyResult {
                             return std::make_shared<const FakePolicy>(context.content_source().href());
                           });
  ASSERT_TRUE(made.has_value()) << made.error().message;
  // A copy of the whole context points to the same policy object; the policy itself is not copied.
  ProgramContext copy = *made;
  ASSERT_NE(made->policy, nullptr);
  EXPECT_EQ(copy.policy, made->policy);
  // The cast shows that the policy kept is the one the factory made.
  const auto* policy = dynamic_cast<const FakePolicy*>(made->policy.get());
  ASSERT_NE(policy, nullptr);
  EXPECT_EQ(policy->source(), made->context.content_source().href());
}

// The factory to call and the full text of the error it has to lead to.
struct PolicyFailureCase {
  const char* name;
  PolicyFactory policy;
  std::string expected_report;
};

class ProgramContextFails : public testing::TestWithParam<PolicyFailureCase> {};

TEST_P(ProgramContextFails, WithTheContextsKindOfReport) {
  auto made = make_program_context(config::compiled_record(), GetParam().policy);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().message, GetParam().expected_report);
}

const PolicyFailureCase kPolicyFailures[] = {
    {"PolicyCannotBeMade",
     [](const config::AppContext&) -> PolicyResult {
       return base::Unexpected{std::string("bad grant")};
     },
     "unexpected error result: access policy: bad grant"},
    {"PolicyFactoryReturnsNone",
     [](const config::AppContext&) -> PolicyResult {
       // A result that counts as a success but holds a null pointer, so it has to be caught apart
       // from the factory's own errors.
       return std::shared_ptr<const bridge::acl::AccessPolicy>();
     },
     "unexpected error result: access policy: the policy factory returned none"},
};
INSTANTIATE_TEST_SUITE_P(Shell, ProgramContextFails, testing::ValuesIn(kPolicyFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramContext, ABrokenRecordFailsBeforeThePolicyIsAskedFor) {
  // A copy in which the version alone is broken, so the context cannot be made.
  config::CompiledRecord record = config::compiled_record();
  record.version = "not a version";
  bool asked = false;
  auto made = make_program_context(record, [&](const config::AppContext& context) {
    asked = true;
    return make_program_policy(context);
  });
  ASSERT_FALSE(made.has_value());
  // Compared with what make_context itself says about the same record, so the error has to come
  // through unchanged.
  EXPECT_EQ(made.error().message, config::make_context(record).error().message);
  EXPECT_FALSE(asked);
}

// The program's own: the baked-in policy, which takes the context's content source for local.
TEST(ProgramContext, TheProgramsPolicyKnowsTheContentSourceAsLocal) {
  auto made = make_program_context();
  ASSERT_TRUE(made.has_value()) << made.error().message;
  ASSERT_NE(made->policy, nullptr);
  // Refers into `made`, which has to stay alive while it is used.
  const base::url::Url& source = made->context.content_source();
  EXPECT_EQ(made->policy->call_origin(source).kind, bridge::acl::CallOrigin::Kind::Local);
  auto elsewhere = base::url::Url::parse("https://elsewhere.example/");
  ASSERT_TRUE(elsewhere.has_value());
  EXPECT_EQ(made->policy->call_origin(elsewhere.value()).kind, bridge::acl::CallOrigin::Kind::Remote);
}

}  // namespace
}  // namespace shell
