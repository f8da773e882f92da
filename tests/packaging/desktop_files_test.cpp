// The desktop entry and the AppStream file name the program the way the program names itself:
// a desktop matches windows, icons and software-centre pages by these strings, so a renamed
// identifier or a new version must change them too.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "config/context.h"

namespace {

std::string read_packaging_file(const std::string& name) {
  std::ifstream in(std::string(QUORVANE_PACKAGING_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const config::AppContext& context() {
  static const config::AppContext made = [] {
    auto context = config::make_context();
    if (!context.has_value()) ADD_FAILURE() << context.error().message;
    return std::move(context).value();
  }();
  return made;
}

std::string desktop_file_name() { return context().identifier() + ".desktop"; }

// The value of `key` in the [Desktop Entry] group, or "<missing>".
std::string desktop_entry_value(const std::string& key) {
  std::istringstream lines(read_packaging_file(desktop_file_name()));
  bool in_group = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with('['))
      in_group = line == "[Desktop Entry]";
    else if (in_group && line.starts_with(key + "="))
      return line.substr(key.size() + 1);
  }
  return "<missing>";
}

// The text of the first element matching `pattern` (one capture group) in the metainfo file.
std::string metainfo_value(const std::string& pattern) {
  std::smatch found;
  static const std::string text = read_packaging_file(context().identifier() + ".metainfo.xml");
  if (!std::regex_search(text, found, std::regex(pattern))) return "<missing>";
  return found[1];
}

struct NameCase {
  const char* name;
  std::string (*written)();
  std::string (*expected)();
};

const NameCase kNameCases[] = {
    {"EntryName", [] { return desktop_entry_value("Name"); },
     [] { return context().configuration().product_name; }},
    {"EntryIcon", [] { return desktop_entry_value("Icon"); }, [] { return context().identifier(); }},
    {"EntryWindowClass", [] { return desktop_entry_value("StartupWMClass"); },
     [] { return context().identifier(); }},
    {"MetainfoId", [] { return metainfo_value("<id>([^<]*)</id>"); },
     [] { return context().identifier(); }},
    {"MetainfoName", [] { return metainfo_value("<name>([^<]*)</name>"); },
     [] { return context().configuration().product_name; }},
    {"MetainfoLaunchable", [] { return metainfo_value("<launchable type=\"desktop-id\">([^<]*)<"); },
     desktop_file_name},
    // Releases are listed newest first: the first is the one being packaged.
    {"MetainfoNewestRelease", [] { return metainfo_value("<release version=\"([^\"]*)\""); },
     [] { return context().configuration().version; }},
    {"PackageVersion", [] { return std::string(QUORVANE_PACKAGE_VERSION); },
     [] { return context().configuration().version; }},
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class DesktopNames : public testing::TestWithParam<NameCase> {};

TEST_P(DesktopNames, AgreeWithTheProgram) { EXPECT_EQ(GetParam().written(), GetParam().expected()); }

INSTANTIATE_TEST_SUITE_P(Packaging, DesktopNames, testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
