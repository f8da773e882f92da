/*
 * Checks path functions that work on the text of a path, with expected results written out in
 * tables. One table feeds single paths to the normalizing, splitting and classifying functions;
 * the other feeds lists of parts to both join and resolve, which treat the same parts differently.
 * A last test covers removing a suffix from a base name. Resolving takes its working directory as
 * an argument, so the results do not depend on where the tests run.
 */
#include "base/posix_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace posix_path = base::posix_path;

// The expected columns are independent: dirname, basename and extname are given the raw path, not
// the normalized one.
struct PathCase {
  const char* name;
  std::string_view path;
  std::string_view normalized;
  std::string_view dirname;
  std::string_view basename;
  std::string_view extname;
  bool absolute;
};

// One row per shape of path; every operation that takes one path is checked on each.
const PathCase kPaths[] = {
    {"Empty", "", ".", ".", ".", "", false},
    {"Root", "/", "/", "/", "/", "", true},
    {"RootRepeated", "///", "/", "/", "/", "", true},
    {"TwoLeadingSeparators", "//a/b", "/a/b", "//a", "b", "", true},
    {"Dot", ".", ".", ".", ".", "", false},
    {"DotDot", "..", "..", ".", "..", "", false},
    {"DotSlash", "./", "./", ".", ".", "", false},
    {"ParentAboveRoot", "/../a", "/a", "/..", "a", "", true},
    {"ParentsOfRelative", "../../a/..", "../..", "../../a", "..", "", false},
    {"ParentCancels", "a/b/../c", "a/c", "a/b/..", "c", "", false},
    {"AllCancel", "a/..", ".", "a", "..", "", false},
    {"AllCancelDirectory", "a/../", "./", "a", "..", "", false},
    {"DotsInside", "/a/./b/.", "/a/b", "/a/./b", ".", "", true},
    {"TrailingSeparators", "/usr/lib//", "/usr/lib/", "/usr", "lib", "", true},
    {"RepeatedSeparators", "a//b", "a/b", "a", "b", "", false},
    {"PlainName", "file", "file", ".", "file", "", false},
    {"Extension", "/tmp/photo.JPG", "/tmp/photo.JPG", "/tmp", "photo.JPG", ".JPG", true},
    {"DoubleExtension", "a.tar.gz", "a.tar.gz", ".", "a.tar.gz", ".gz", false},
    {"TrailingDot", "name.", "name.", ".", "name.", ".", false},
    {"DotFile", "/home/u/.profile", "/home/u/.profile", "/home/u", ".profile", "", true},
    {"DotFileWithExtension", ".config.json", ".config.json", ".", ".config.json", ".json", false},
    {"DottedDirectory", "a.d/b", "a.d/b", "a.d", "b", "", false},
    {"ExtensionOfDirectory", "a/b.d/", "a/b.d/", "a", "b.d", ".d", false},
    {"ThreeDots", "...", "...", ".", "...", ".", false},
    {"Blanks", " a /. b", " a /. b", " a ", ". b", "", false},
    {"NonAscii", "/Bilder/Ärger.png", "/Bilder/Ärger.png", "/Bilder", "Ärger.png", ".png", true},
};

class PosixPath : public testing::TestWithParam<PathCase> {};

TEST_P(PosixPath, EveryOperation) {
  const PathCase& c = GetParam();
  EXPECT_EQ(posix_path::normalize(c.path), c.normalized);
  // The parent is cut from the text without resolving dots: "/../a" gives "/..", although the same
  // path normalizes to "/a".
  EXPECT_EQ(posix_path::dirname(c.path), c.dirname);
  EXPECT_EQ(posix_path::basename(c.path), c.basename);
  // A dot that starts the name does not begin an extension, so ".profile" has none while
  // ".config.json" has ".json". A final dot counts as an extension by itself: "name." gives ".".
  EXPECT_EQ(posix_path::extname(c.path), c.extname);
  EXPECT_EQ(posix_path::is_absolute(c.path), c.absolute);
  // Normalizing is idempotent.
  EXPECT_EQ(posix_path::normalize(c.normalized), c.normalized);
}

INSTANTIATE_TEST_SUITE_P(Base, PosixPath, testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// The same parts are checked against both functions, so each row also shows where they part ways.
struct ListCase {
  const char* name;
  std::vector<std::string> parts;
  std::string_view joined;
  std::string_view resolved;  // from the working directory /work/dir
};

// Join glues the parts and normalizes, while resolve restarts at the last absolute part: "/x",
// "a", "/y", "b" joins to "/x/a/y/b" but resolves to "/y/b". In Parents, resolve walks
// /work/dir/a, back to /work/dir, back to /work, then to /work/b; join has no directory to climb
// from and keeps one "..". Join also keeps a trailing separator, which resolve drops.
const ListCase kLists[] = {
    {"Nothing", {}, ".", "/work/dir"},
    {"OnlyEmpty", {"", ""}, ".", "/work/dir"},
    {"Relative", {"a", "b"}, "a/b", "/work/dir/a/b"},
    {"EmptyPartsSkipped", {"a", "", "b"}, "a/b", "/work/dir/a/b"},
    {"SeparatorsFolded", {"a/", "/b/"}, "a/b/", "/b"},
    {"LaterAbsoluteWins", {"/x", "a", "/y", "b"}, "/x/a/y/b", "/y/b"},
    {"Parents", {"a", "..", "..", "b"}, "../b", "/work/b"},
    {"AboveRoot", {"/", "..", ".."}, "/", "/"},
    {"TrailingSeparatorDropped", {"/srv/", "www/"}, "/srv/www/", "/srv/www"},
    {"Dots", {".", "./a", "."}, "a", "/work/dir/a"},
};

class PosixPathList : public testing::TestWithParam<ListCase> {};

TEST_P(PosixPathList, JoinAndResolve) {
  const ListCase& c = GetParam();
  EXPECT_EQ(posix_path::join(c.parts), c.joined);
  EXPECT_EQ(posix_path::resolve(c.parts, "/work/dir"), c.resolved);
}

INSTANTIATE_TEST_SUITE_P(Base, PosixPathList, testing::ValuesIn(kLists),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PosixPathBasename, SuffixRemovedOnlyFromAProperPart) {
  EXPECT_EQ(posix_path::basename("/a/b.txt", ".txt"), "b");
  // The trailing separator is removed before the suffix is compared.
  EXPECT_EQ(posix_path::basename("/a/b.txt/", ".txt"), "b");
  // A suffix that is the entire name stays, so the result does not become empty.
  EXPECT_EQ(posix_path::basename("/a/.txt", ".txt"), ".txt");
  // The comparison is case-sensitive.
  EXPECT_EQ(posix_path::basename("/a/b.txt", ".TXT"), "b.txt");
  EXPECT_EQ(posix_path::basename("/a/b.txt", "b.txt"), "b.txt");
}

}  // namespace
