/*
 * Checks that an error number is rendered as the system's description followed by the number in
 * parentheses.
 */
#include "base/os_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(OsErrorText, DescriptionThenNumber) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  // EAGAIN is 11 on Linux; other platforms number it differently.
  EXPECT_EQ(os_error_text(EAGAIN), "Resource temporarily unavailable (os error 11)");
}

}  // namespace
}  // namespace base
