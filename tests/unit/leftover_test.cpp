/*
 * Tests the decision whether a path names an old copy of the launcher that may be deleted. The
 * parameterized test runs a table of candidates against one fixed launcher path, and two further
 * tests cover names outside GBK and launcher paths that are no full paths. A wrong yes would cost
 * the user a file, so most rows are paths that must be kept.
 */
#include "app/leftover.hpp"

#include <gtest/gtest.h>

namespace {

// One candidate path and whether it may be deleted.
struct LeftoverCase {
  const char16_t* candidate;
  bool deleted;
};

// The running launcher is C:\Games\Zeth\questgate.exe.
constexpr char16_t kLauncher[] = u"C:\\Games\\Zeth\\questgate.exe";

class LeftoverTest : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoverTest, OnlyLaunchersLeftBehindQualify) {
  const LeftoverCase& c = GetParam();
  EXPECT_EQ(qg::IsLeftoverLauncher(kLauncher, c.candidate), c.deleted) << qg::PathToUtf8(c.candidate);
}

// The two accepted forms do not mix: a .bak counts only beside the running launcher, and a copy in
// another folder only under exactly the launcher's file name.
INSTANTIATE_TEST_SUITE_P(
    Candidates, LeftoverTest,
    ::testing::Values(
        // The backup of a self-replacement, in any letter case.
        LeftoverCase{u"C:\\Games\\Zeth\\questgate.exe.bak", true},
        LeftoverCase{u"c:\\games\\ZETH\\QuestGate.EXE.BAK", true},
        // The old copy of a relocation: same file name, another folder.
        LeftoverCase{u"D:\\Downloads\\questgate.exe", true},
        LeftoverCase{u"C:\\Games\\QUESTGATE.exe", true},
        // The running launcher itself.
        LeftoverCase{u"C:\\Games\\Zeth\\questgate.exe", false},
        LeftoverCase{u"c:\\GAMES\\zeth\\QUESTGATE.EXE", false},
        // Anything else.
        LeftoverCase{u"C:\\Windows\\System32\\kernel32.dll", false},
        LeftoverCase{u"C:\\Games\\Zeth\\data\\Hum.wil", false},
        LeftoverCase{u"D:\\Downloads\\questgate.exe.bak", false},
        LeftoverCase{u"C:\\Games\\Zeth\\questgate.bak", false},
        LeftoverCase{u"C:\\Games\\Zeth\\questgate.exe.bak.txt", false},
        LeftoverCase{u"D:\\Downloads\\questgate.exe.old", false},
        LeftoverCase{u"D:\\Downloads\\xquestgate.exe", false},
        LeftoverCase{u"questgate.exe", false},  // not a full path
        LeftoverCase{u"D:\\Downloads\\", false},
        LeftoverCase{u"", false}));

TEST(Leftover, NamesWithoutAGbkForm) {
  const qg::Path launcher = u"C:\\Users\\Muñoz\\한.exe";
  const qg::Path relocated_from = u"D:\\🎮\\한.exe";
  // Differs from the launcher's name in one Korean syllable. Neither syllable exists in GBK, so a
  // comparison after a lossy conversion could take the two names for the same.
  const qg::Path other_name = u"D:\\🎮\\항.exe";
  EXPECT_TRUE(qg::IsLeftoverLauncher(launcher, relocated_from));
  EXPECT_TRUE(qg::IsLeftoverLauncher(launcher, launcher + u".bak"));
  EXPECT_FALSE(qg::IsLeftoverLauncher(launcher, other_name));
  EXPECT_FALSE(qg::IsLeftoverLauncher(launcher, launcher));
}

// The file names match in the second call, yet without the launcher's folder the running file
// cannot be told from an old copy, so the answer must be no.
TEST(Leftover, NoLauncherPathNothingQualifies) {
  EXPECT_FALSE(qg::IsLeftoverLauncher(u"", u"C:\\x\\questgate.exe"));
  EXPECT_FALSE(qg::IsLeftoverLauncher(u"questgate.exe", u"C:\\x\\questgate.exe"));
}

}  // namespace
