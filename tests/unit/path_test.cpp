// Paths as Windows names them: separators, joins, and the GBK form that
// records and the game client carry.
#include "platform/path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/fs.hpp"
#include "support/scratch_dir.hpp"

namespace qg {
namespace {

// GBK literals in this program: "淺" is 0x9C 0x5C, its second byte the code of "\".
static_assert(sizeof("淺") == 3 && "淺"[1] == '\\', "the test needs GBK literals");

// Each path is checked against four functions at once. In these cases name and folder together
// give the path back, so a trailing separator leaves the name empty and belongs to the folder.
TEST(Path, Separators) {
  struct Case {
    Path path;
    // Counted in UTF-16 units, npos when there is no separator. In "C:\Muñoz\한\🎮.exe" the last one
    // is at 10, as ñ and 한 take one unit each.
    std::size_t last_separator;
    // A path made of separators alone keeps one of them: "\\\" becomes "\", not an empty path.
    Path trimmed;
    Path name;
    Path folder;
  };
  const Case cases[] = {
      {u"", Path::npos, u"", u"", u""},
      {u"a\\b\\", 3, u"a\\b", u"", u"a\\b\\"},
      {u"a/b//", 4, u"a/b", u"", u"a/b//"},
      {u"C:\\Games\\Zeth\\questgate.exe", 13, u"C:\\Games\\Zeth\\questgate.exe", u"questgate.exe", u"C:\\Games\\Zeth\\"},
      {u"questgate.exe", Path::npos, u"questgate.exe", u"questgate.exe", u""},
      {u"\\", 0, u"\\", u"", u"\\"},
      {u"\\\\\\", 2, u"\\", u"", u"\\\\\\"},
      // A character whose GBK second byte is 0x5C is one UTF-16 unit: no separator.
      {PathFromGbk("资料\\淺"), 2, PathFromGbk("资料\\淺"), PathFromGbk("淺"), PathFromGbk("资料\\")},
      {u"C:\\Muñoz\\한\\🎮.exe", 10, u"C:\\Muñoz\\한\\🎮.exe", u"🎮.exe", u"C:\\Muñoz\\한\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PathToUtf8(c.path));
    EXPECT_EQ(LastPathSeparator(c.path), c.last_separator);
    EXPECT_EQ(WithoutTrailingSeparators(c.path), c.trimmed);
    EXPECT_EQ(FileNameOf(c.path), c.name);
    EXPECT_EQ(FolderOf(c.path), c.folder);
  }
}

// Either slash counts as already there, so "D:\Game/" stays as it is. The last case would miss its
// separator if the check looked at GBK bytes, since 淺 ends in 0x5C.
TEST(Path, TrailingBackslashIsAddedOnlyWhenMissing) {
  const std::pair<Path, Path> cases[] = {
      {u"D:\\Game", u"D:\\Game\\"},
      {u"D:\\Game\\", u"D:\\Game\\"},
      {u"D:\\Game/", u"D:\\Game/"},
      {u"", u"\\"},
      {PathFromGbk("D:\\淺"), PathFromGbk("D:\\淺\\")},
  };
  for (const auto& [folder, expected] : cases) EXPECT_EQ(WithTrailingBackslash(folder), expected);
}

TEST(Path, GbkFormOnlyWhenEveryCharacterHasOne) {
  const Path chinese = PathFromGbk("C:\\游戏\\云海\\");
  EXPECT_EQ(PathToGbk(chinese), std::optional<std::string>("C:\\游戏\\云海\\"));
  EXPECT_EQ(PathToGbk(u"C:\\Games\\"), std::optional<std::string>("C:\\Games\\"));
  // None of these has a GBK code. The result is nullopt for the whole path, not a path with
  // substitute characters that would name another folder.
  for (const Path& foreign : {Path(u"C:\\Muñoz\\"), Path(u"C:\\Nguyễn\\"), Path(u"C:\\한\\"), Path(u"C:\\🎮\\")}) {
    EXPECT_EQ(PathToGbk(foreign), std::nullopt) << PathToUtf8(foreign);
  }
}

TEST(Path, Utf8RoundTripKeepsEveryCharacter) {
  const Path path = u"C:\\Muñoz\\Nguyễn\\한\\🎮\\云海";
  EXPECT_EQ(PathFromUtf8(PathToUtf8(path)), path);
  EXPECT_EQ(PathToUtf8(u"a\\b"), "a\\b");
}

TEST(Path, SameNameNoCaseFoldsAsciiOnly) {
  // Two different characters, neither with a GBK code: a comparison by way of GBK substitutes
  // would take them for the same name.
  const Path korean = u"한.exe";
  const Path other_korean = u"항.exe";
  EXPECT_TRUE(SameNameNoCase(u"C:\\Games\\QG.exe", u"c:\\games\\qg.EXE"));
  EXPECT_FALSE(SameNameNoCase(u"a.exe", u"a.exe.bak"));
  EXPECT_FALSE(SameNameNoCase(korean, other_korean));
}

TEST(Path, FolderChainEndingInACharacterWithASecondByte5CIsCreated) {
  test::ScratchDir dir;
  const Path base = dir.wide_path();
  // Two levels are missing here, and the trailing separator must not count as one more.
  // CreateFolder below makes a single level under a base that exists.
  EXPECT_TRUE(fs::ForceFolders(base + PathFromGbk("\\资料\\淺\\")));
  EXPECT_TRUE(fs::IsDirectory(base + PathFromGbk("\\资料\\淺")));
  EXPECT_TRUE(fs::CreateFolder(base + PathFromGbk("\\淺\\")));
  EXPECT_TRUE(fs::IsDirectory(base + PathFromGbk("\\淺")));
}

}  // namespace
}  // namespace qg
