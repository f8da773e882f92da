// What the program sets for its libraries stays in this process; what the user set stays
// everywhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/environment.h"

namespace {

bool holds(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

bool names(const std::vector<std::string>& entries, const std::string& name) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const std::string& entry) { return entry.starts_with(name + "="); });
}

TEST(Environment, WhatThisProcessAddsIsItsOwnAndWhatTheUserSetStays) {
  ASSERT_EQ(setenv("QUORVANE_TEST_USER_CHOICE", "0", 1), 0);
  // A name that merely begins like an added one is someone else's.
  ASSERT_EQ(setenv("QUORVANE_TEST_ADDED_TOO", "x", 1), 0);

  EXPECT_TRUE(base::set_for_this_process("QUORVANE_TEST_ADDED", "1"));
  EXPECT_FALSE(base::set_for_this_process("QUORVANE_TEST_USER_CHOICE", "1"));
  EXPECT_FALSE(base::set_for_this_process("QUORVANE_TEST_ADDED", "2"));

  EXPECT_STREQ(std::getenv("QUORVANE_TEST_ADDED"), "1");
  EXPECT_STREQ(std::getenv("QUORVANE_TEST_USER_CHOICE"), "0");

  const auto children = base::environment_for_children();
  EXPECT_FALSE(names(children, "QUORVANE_TEST_ADDED"));
  EXPECT_TRUE(holds(children, "QUORVANE_TEST_USER_CHOICE=0"));
  EXPECT_TRUE(holds(children, "QUORVANE_TEST_ADDED_TOO=x"));
  if (const char* path = std::getenv("PATH")) {
    EXPECT_TRUE(holds(children, std::string("PATH=") + path));
  }
}

}  // namespace
