// Which dictionaries the locale's names ask for.

#include <gtest/gtest.h>

#include "platform/gtk/spelling.h"

namespace {

using platform::gtk::spelling_languages;
using Names = std::vector<std::string>;

struct LanguageCase {
  const char* name;
  Names locale;
  Names languages;
};

class SpellingLanguages : public testing::TestWithParam<LanguageCase> {};

// Vectors compare element by element, so a right set of languages in the wrong order fails too.
TEST_P(SpellingLanguages, ComeFromTheLocaleInItsOrder) {
  EXPECT_EQ(spelling_languages(GetParam().locale), GetParam().languages);
}

// Encodings and modifiers are cut off and the repeats this leaves are dropped: de_DE.UTF-8, de_DE,
// de.UTF-8 and de give just de_DE and de. C and POSIX name no language, so a list holding only
// those, or nothing at all, falls back to en_US.
INSTANTIATE_TEST_SUITE_P(
    Table, SpellingLanguages,
    testing::Values(
        LanguageCase{"glib_expansion", {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de_DE", "de"}},
        LanguageCase{"modifier",
                     {"ca_ES.UTF-8@valencia", "ca_ES@valencia", "ca_ES", "ca", "C"},
                     {"ca_ES", "ca"}},
        LanguageCase{"two_languages",
                     {"fr_CA", "fr", "en_GB", "en", "C"},
                     {"fr_CA", "fr", "en_GB", "en"}},
        LanguageCase{"c_locale", {"C"}, {"en_US"}},
        LanguageCase{"posix_locale", {"POSIX", "C"}, {"en_US"}}, LanguageCase{"nothing", {}, {"en_US"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
