// Paths from outside that must stay inside their folder.
#include "platform/relative_path.hpp"

#include <gtest/gtest.h>

namespace qg {
namespace {

TEST(IsContainedRelativePathTest, Cases) {
  struct Case {
    const char* path;
    bool contained;
  } cases[] = {
      {"", true},
      {"Data\\", true},
      {"Data\\Sub\\file.wil", true},
      {"Data/Sub/file.wil", true},
      {".\\Data\\", true},
      {"a..b\\c..", true},
      {"..", false},
      {"..\\", false},
      {"Data\\..\\..\\x", false},
      {"Data/../x", false},
      {"Data\\...\\x", false},
      {"Data\\.. \\x", false},
      {"\\Windows\\x", false},
      {"/etc/x", false},
      {"\\\\server\\share\\x", false},
      {"C:\\Windows\\", false},
      {"c:x", false},
      {"数据\\补丁\\", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsContainedRelativePath(std::string(c.path)), c.contained);
  }
}

TEST(IsContainedRelativePathTest, SecondByteOfAChineseCharacterIsNoSeparator) {
  // "\x95\x5C" is one character whose second byte is the code of "\".
  EXPECT_TRUE(IsContainedRelativePath(std::string("\x95\x5C..")));
}

}  // namespace
}  // namespace qg
