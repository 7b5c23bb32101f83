#include "platform/gbk_path.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/fs.hpp"
#include "support/scratch_dir.hpp"

namespace qg {
namespace {

// Literals are GBK in this program. "淺" is 0x9C 0x5C and "表" 0xB1 0xED:
// the first ends in the code of "\".
static_assert(sizeof("淺") == 3 && "淺"[1] == '\\', "the test needs GBK literals");

TEST(GbkPath, SecondByteOfACharacterIsNoSeparator) {
  struct Case {
    std::string path;
    std::size_t last_separator;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", std::string::npos, ""},
      {"淺", std::string::npos, "淺"},
      {"a\\b\\", 3, "a\\b"},
      {"a/b//", 4, "a/b"},
      {"资料\\淺\\", 7, "资料\\淺"},
      {"资料\\淺", 4, "资料\\淺"},
      {"资料\\淺\\表.dat", 7, "资料\\淺\\表.dat"},
      {"\\", 0, "\\"},
      {"\\\\\\", 2, "\\"},
      // A lone lead byte at the end stands for itself.
      {"a\\\x9C", 1, "a\\\x9C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LastPathSeparator(c.path), c.last_separator);
    EXPECT_EQ(WithoutTrailingSeparators(c.path), c.trimmed);
  }
}

TEST(GbkPath, SeparatorsAreRewrittenButNotCharacters) {
  EXPECT_EQ(WithSeparators("资料\\淺/表\\x", '/'), "资料/淺/表/x");
  EXPECT_EQ(WithSeparators("淺\\淺", '\\'), "淺\\淺");
}

TEST(GbkPath, FolderChainEndingInSuchACharacterIsCreated) {
  test::ScratchDir dir;
  EXPECT_TRUE(fs::ForceFolders(dir.path() + "\\资料\\淺\\"));
  EXPECT_TRUE(fs::IsDirectory(dir.path() + "\\资料\\淺"));
  EXPECT_TRUE(fs::CreateFolder(dir.path() + "\\淺\\"));
  EXPECT_TRUE(fs::IsDirectory(dir.path() + "\\淺"));
}

}  // namespace
}  // namespace qg
