#include "app/leftover.hpp"

#include <gtest/gtest.h>

namespace {

struct LeftoverCase {
  const char* candidate;
  bool deleted;
};

// The running launcher is C:\Games\Zeth\questgate.exe.
constexpr char kLauncher[] = "C:\\Games\\Zeth\\questgate.exe";

class LeftoverTest : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoverTest, OnlyLaunchersLeftBehindQualify) {
  const LeftoverCase& c = GetParam();
  EXPECT_EQ(qg::IsLeftoverLauncher(kLauncher, c.candidate), c.deleted) << c.candidate;
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, LeftoverTest,
    ::testing::Values(
        // The backup of a self-replacement, in any letter case.
        LeftoverCase{"C:\\Games\\Zeth\\questgate.exe.bak", true},
        LeftoverCase{"c:\\games\\ZETH\\QuestGate.EXE.BAK", true},
        // The old copy of a relocation: same file name, another folder.
        LeftoverCase{"D:\\Downloads\\questgate.exe", true},
        LeftoverCase{"C:\\Games\\QUESTGATE.exe", true},
        // The running launcher itself.
        LeftoverCase{"C:\\Games\\Zeth\\questgate.exe", false},
        LeftoverCase{"c:\\GAMES\\zeth\\QUESTGATE.EXE", false},
        // Anything else.
        LeftoverCase{"C:\\Windows\\System32\\kernel32.dll", false},
        LeftoverCase{"C:\\Games\\Zeth\\data\\Hum.wil", false},
        LeftoverCase{"D:\\Downloads\\questgate.exe.bak", false},
        LeftoverCase{"C:\\Games\\Zeth\\questgate.bak", false},
        LeftoverCase{"C:\\Games\\Zeth\\questgate.exe.bak.txt", false},
        LeftoverCase{"D:\\Downloads\\questgate.exe.old", false},
        LeftoverCase{"D:\\Downloads\\xquestgate.exe", false},
        LeftoverCase{"questgate.exe", false},  // not a full path
        LeftoverCase{"D:\\Downloads\\", false},
        LeftoverCase{"", false}));

TEST(Leftover, DoubleByteNamesCompareExactly) {
  // "云" is 0xD4 0xC6; 0xD4 0x41 and 0xD4 0x61 are two different characters
  // whose second bytes look like "A" and "a".
  const std::string launcher = "C:\\Zeth\\\xD4\x41.exe";
  EXPECT_TRUE(qg::IsLeftoverLauncher(launcher, "D:\\old\\\xD4\x41.exe"));
  EXPECT_FALSE(qg::IsLeftoverLauncher(launcher, "D:\\old\\\xD4\x61.exe"));
  // A second byte of 0x5C is no folder separator: "\xD5\x5C" is one character.
  EXPECT_FALSE(qg::IsLeftoverLauncher("C:\\Zeth\\a.exe", "C:\\Zeth\\\xD5\\a.exe"));
  EXPECT_TRUE(qg::IsLeftoverLauncher("C:\\Zeth\\a.exe", "C:\\Zet\xD5\\\\a.exe"));
}

TEST(Leftover, NoLauncherPathNothingQualifies) {
  EXPECT_FALSE(qg::IsLeftoverLauncher("", "C:\\x\\questgate.exe"));
  EXPECT_FALSE(qg::IsLeftoverLauncher("questgate.exe", "C:\\x\\questgate.exe"));
}

}  // namespace

namespace {

TEST(LauncherPaths, FileNameAndFolder) {
  EXPECT_EQ(qg::FileNameOf("C:\\Games\\Zeth\\questgate.exe"), "questgate.exe");
  EXPECT_EQ(qg::FolderOf("C:\\Games\\Zeth\\questgate.exe"), "C:\\Games\\Zeth\\");
  EXPECT_EQ(qg::FileNameOf("questgate.exe"), "questgate.exe");
  EXPECT_EQ(qg::FolderOf("questgate.exe"), "");
  // The second byte 0x5C of a double-byte character is no separator.
  EXPECT_EQ(qg::FileNameOf("C:\\\xD5\\x.exe"), "\xD5\\x.exe");
  EXPECT_EQ(qg::FolderOf("C:\\\xD5\\x.exe"), "C:\\");
}

}  // namespace
