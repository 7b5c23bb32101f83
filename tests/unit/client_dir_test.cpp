/*
 * Builds folder trees in temporary directories and checks what CheckClientDir answers for each of
 * them, with its second argument false and then true. A Layout row holds both the recipe for a
 * tree and the two expected answers, and Build turns the recipe into real files before the checks
 * run. The other tests cover the form of the path itself: one without a closing separator, and an
 * empty one.
 */
#include "client/client_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace qg {
namespace {

using test::TempDir;

// Base names only, since Build appends the extension. "Dragon" has to stay last, because the "last
// row missing" layout leaves it out to show that the check reaches the end of the list.
const char* const kRows[] = {"Prguse", "Prguse2", "Prguse3", "Tiles",  "SmTiles", "Objects2", "Objects", "Objects3",
                             "Objects5", "npc",   "mmap",    "MagIcon", "Hum",   "Effect",   "Dragon"};

// How a folder layout is made: every row in one form, with exceptions.
struct Layout {
  const char* name;
  std::string default_ext;            // ".wil", ".wzl" or "" (row absent)
  std::vector<std::string> files;     // extra files, relative to the folder
  std::vector<std::string> folders;   // extra folders
  std::vector<std::string> skip_rows; // rows left out
  bool without_pack;
  bool with_pack;
};

// Rows are written first and the extras after them, so a row can be skipped in its default form
// and put back in another. "mixed forms" skips Hum and Tiles as .wil and then adds both as .wzl.
void Build(const TempDir& dir, const Layout& layout) {
  dir.MakeFolder("data");
  for (const char* row : kRows) {
    bool skipped = false;
    for (const std::string& s : layout.skip_rows) skipped = skipped || s == row;
    if (!skipped && !layout.default_ext.empty()) dir.WriteFile(std::string("data/") + row + layout.default_ext, "x");
  }
  // Extra files are empty, and "mixed forms" still expects true with them, so an empty file counts
  // as present.
  for (const std::string& f : layout.files) dir.WriteFile(f, "");
  for (const std::string& f : layout.folders) dir.MakeFolder(f);
}

TEST(CheckClientDir, FolderLayouts) {
  const Layout layouts[] = {
      {"all .wil, no pack", ".wil", {}, {}, {}, true, false},
      {"all .wil with pack", ".wil", {"Resource/Data/Prguse.pak"}, {}, {}, true, true},
      {"all .wzl", ".wzl", {"Resource/Data/Prguse.pak"}, {}, {}, true, true},
      {"mixed forms", ".wil", {"data/Hum.wzl", "data/Tiles.wzl"}, {}, {"Hum", "Tiles"}, true, false},
      {"both forms of a row", ".wil", {"data/Hum.wzl"}, {}, {}, true, false},
      {"one row missing", ".wil", {"Resource/Data/Prguse.pak"}, {}, {"Hum"}, false, false},
      {"last row missing", ".wzl", {}, {}, {"Dragon"}, false, false},
      {"no Objects4 needed, extras ignored", ".wil", {"data/Other.wil", "data/readme.txt"}, {}, {}, true, false},
      {"folder in place of a file", ".wil", {}, {"data/Hum.wil.d"}, {}, true, false},
      {"folder with a row's name", ".wil", {}, {"data/Hum.wil"}, {"Hum"}, false, false},
      {"folder with a row's name, other form a file", ".wil", {"data/Hum.wzl"}, {"data/Hum.wil"}, {"Hum"}, true,
       false},
      {"pack is a folder", ".wil", {}, {"Resource/Data/Prguse.pak"}, {}, true, false},
      {"empty folder", "", {}, {}, {}, false, false},
  };
  // Each layout gets a new directory, so files of one row cannot complete the next.
  for (const Layout& layout : layouts) {
    TempDir dir;
    Build(dir, layout);
    EXPECT_EQ(CheckClientDir(dir.wide_path() + u"/", false), layout.without_pack) << layout.name;
    EXPECT_EQ(CheckClientDir(dir.wide_path() + u"/", true), layout.with_pack) << layout.name;
  }
}

TEST(CheckClientDir, TheFolderMustEndInASeparator) {
  TempDir dir;
  Build(dir, {"all", ".wil", {}, {}, {}, true, false});
  // The same tree has to pass with a separator first; otherwise the false result below could come
  // from a bad layout.
  ASSERT_TRUE(CheckClientDir(dir.wide_path() + u"\\", false));
  EXPECT_FALSE(CheckClientDir(dir.wide_path(), false));  // ".../qgtest-XXXXXXdata\..." names nothing
}

TEST(CheckClientDir, EmptyFolderStringIsFalse) {
  EXPECT_FALSE(CheckClientDir(u"", false));
  EXPECT_FALSE(CheckClientDir(u"", true));
}

}  // namespace
}  // namespace qg
