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

INSTANTIATE_TEST_SUITE_P(
    Candidates, LeftoverTest,
    ::testing::Values(
        // The backup of a self-replacement, in any letter case.
        LeftoverCase{u"C:\\Games\\Zeth\\questgate.exe.bak", true},
        LeftoverCase{u"c:\\games\\ZETH\\QuestGate.EXE.BAK", true},
        // The old copy of a relocation: same file name, another folder.
        LeftoverCase{u"D:\\Downloads\\questgate.exe", true},
        LeftoverCase{u"C:\\Games\\QUESTGATE.exe", true},
        // A new launcher put beside this one that never took over.
        LeftoverCase{u"C:\\Games\\Zeth\\questgate.exe.new.exe", true},
        LeftoverCase{u"C:\\GAMES\\Zeth\\QUESTGATE.EXE.NEW.EXE", true},
        LeftoverCase{u"D:\\Downloads\\questgate.exe.new.exe", false},
        LeftoverCase{u"C:\\Games\\Zeth\\questgate.new.exe", false},
        LeftoverCase{u"C:\\Games\\Zeth\\questgate.exe.new.exe.part", false},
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

struct TakeOverCase {
  const char16_t* own;
  const char16_t* target;
};

class TakeOverTest : public ::testing::TestWithParam<TakeOverCase> {};

TEST_P(TakeOverTest, OnlyASuccessorTakesOverTheFileItIsNamedAfter) {
  const TakeOverCase& c = GetParam();
  EXPECT_EQ(qg::PathToUtf8(qg::TakeOverTarget(c.own)), qg::PathToUtf8(c.target)) << qg::PathToUtf8(c.own);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, TakeOverTest,
    ::testing::Values(
        // What a self-update starts, in any letter case.
        TakeOverCase{u"C:\\Games\\Zeth\\questgate.exe.new.exe", kLauncher},
        TakeOverCase{u"c:\\games\\ZETH\\QuestGate.EXE.New.Exe", u"c:\\games\\ZETH\\QuestGate.EXE"},
        // The successor of a successor that ran from its own name.
        TakeOverCase{u"C:\\Games\\Zeth\\questgate.exe.new.exe.new.exe", u"C:\\Games\\Zeth\\questgate.exe.new.exe"},
        // Launchers under any other name take nothing over.
        TakeOverCase{kLauncher, u""},
        TakeOverCase{u"C:\\Games\\Zeth\\questgate.new.exe", u""},
        TakeOverCase{u"C:\\Games\\Zeth\\questgate.exe.bak", u""},
        TakeOverCase{u"C:\\Games\\Zeth\\questgate.exe.new.exe.part", u""},
        TakeOverCase{u"C:\\Games\\Zeth\\game.new.exe", u""},  // a launcher's own name, no successor of "game"
        TakeOverCase{u"C:\\Games\\Zeth\\.exe.new.exe", u""},
        TakeOverCase{u"C:\\Games\\Zeth\\.new.exe", u""},  // no name left
        TakeOverCase{u"questgate.exe.new.exe", u""},          // not a full path
        TakeOverCase{u".new.exe", u""},
        TakeOverCase{u"", u""}));

TEST(Leftover, ASuccessorIsTheLeftoverItsLauncherDeletes) {
  const qg::Path successor = qg::SuccessorPath(kLauncher);
  EXPECT_EQ(qg::PathToUtf8(qg::TakeOverTarget(successor)), qg::PathToUtf8(kLauncher));
  EXPECT_TRUE(qg::IsLeftoverLauncher(kLauncher, successor));
  EXPECT_FALSE(qg::IsLeftoverLauncher(successor, kLauncher));  // a successor that could not take over keeps it
}

}  // namespace
