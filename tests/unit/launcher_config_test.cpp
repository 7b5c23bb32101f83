/*
 * Checks how a raw configuration string and the launcher's own location become a complete launcher
 * configuration, and how the optional list key is taken in. Raw joins title, encoded address and
 * id with carriage returns, the form that MakeLauncherConfig splits, trims and decodes before it
 * derives the paths. The tests cover both the derived paths and the return value, which tells
 * whether the result is usable.
 */
#include "app/launcher_config.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/config_codec.hpp"

namespace qg {
namespace {

// The decoded address that every usable configuration below must yield.
const std::string kAddress = "http://list.example.com/list.txt";

// Only the address is encoded; title and id go in as they are. `between` lets a test vary the
// separator.
std::string Raw(const std::string& title, const std::string& id, const std::string& between = "\r") {
  return title + between + EncodeConfigValue(kAddress) + between + id;
}

// The title is given with spaces around it, and both Title and the path made from it must come out
// trimmed. The id names the cached list and the download folder.
TEST(MakeLauncherConfig, DerivesEveryPath) {
  LauncherConfig config;
  ASSERT_TRUE(MakeLauncherConfig(u"C:\\Games\\Mir", u"C:\\Games\\Mir\\qg.exe", "1.0.0.0", Raw(" 云海山庄 ", "1001"),
                                 config));
  EXPECT_EQ(config.ClientDir, u"C:\\Games\\Mir\\");
  EXPECT_EQ(config.LauncherPath, u"C:\\Games\\Mir\\qg.exe");
  EXPECT_EQ(config.VersionText, "1.0.0.0");
  EXPECT_EQ(config.Title, "云海山庄");
  EXPECT_EQ(config.ListAddress, kAddress);
  EXPECT_EQ(config.NetworkId, "1001");
  EXPECT_EQ(config.ListCachePath, u"C:\\Games\\Mir\\Resource\\1001.xml");
  EXPECT_EQ(config.DownloadDir, u"C:\\Games\\Mir\\Down\\1001\\");
  EXPECT_EQ(config.ClientExePath, u"C:\\Games\\Mir\\云海山庄");
}

TEST(MakeLauncherConfig, KeepsAnExistingTrailingBackslash) {
  LauncherConfig config;
  ASSERT_TRUE(MakeLauncherConfig(u"C:\\", u"C:\\qg.exe", "", Raw("T", "7"), config));
  EXPECT_EQ(config.ClientDir, u"C:\\");
  EXPECT_EQ(config.ListCachePath, u"C:\\Resource\\7.xml");
}

TEST(MakeLauncherConfig, FolderWithoutAGbkForm) {
  // The folder keeps every character; the GBK title and id join it converted.
  const Path folder = u"C:\\Users\\Muñoz\\Nguyễn 한 🎮";
  LauncherConfig config;
  ASSERT_TRUE(MakeLauncherConfig(folder, folder + u"\\qg.exe", "", Raw("云海山庄", "7"), config));
  EXPECT_EQ(config.ClientDir, folder + u"\\");
  EXPECT_EQ(config.ListCachePath, folder + u"\\Resource\\7.xml");
  EXPECT_EQ(config.DownloadDir, folder + u"\\Down\\7\\");
  // The expected path converts only the title from GBK; sending the folder through GBK as well
  // would lose characters such as the emoji.
  EXPECT_EQ(config.ClientExePath, folder + u"\\" + PathFromGbk("云海山庄"));
}

// Runs of separators count as one and a leading one is skipped, but everything after the second
// separator belongs to the id, including spaces and further carriage returns.
TEST(MakeLauncherConfig, SeparatorsAndSpaces) {
  const std::string encoded = "  " + EncodeConfigValue(kAddress) + " ";
  const struct {
    const char* name;
    std::string raw;
    bool usable;
    std::string id;
  } cases[] = {
      {"leading CR", "\r" + Raw("T", "1001"), true, "1001"},
      {"two CRs between fields", Raw("T", "1001", "\r\r"), true, "1001"},
      {"trailing spaces stay in the id", Raw("T", "1001  "), true, "1001  "},
      {"address trimmed before decoding", "T\r" + encoded + "\r1001", true, "1001"},
      {"the id is not split further", Raw("T", "10\r01"), true, "10\r01"},
      {"only two fields", "T\r" + EncodeConfigValue(kAddress), false, ""},
      {"empty id after the separator", Raw("T", ""), false, ""},
      {"empty string", "", false, ""},
      {"address does not decode", "T\r<<<<\r1001", false, "1001"},
      {"empty address", "T\r \r1001", false, ""},
      {"blank title", Raw(" ", "1001"), false, ""},
  };
  for (const auto& c : cases) {
    LauncherConfig config;
    EXPECT_EQ(MakeLauncherConfig(u"C:\\G", u"C:\\G\\qg.exe", "", c.raw, config), c.usable) << c.name;
    // For an unusable configuration only the return value is compared, so the ids in those rows
    // have no effect.
    if (c.usable) {
      EXPECT_EQ(config.NetworkId, c.id) << c.name;
      EXPECT_EQ(config.ListAddress, kAddress) << c.name;
      EXPECT_EQ(config.ListCachePath, u"C:\\G\\Resource\\" + PathFromGbk(c.id) + u".xml") << c.name;
    }
  }
}

// A failure does not empty the whole configuration: title and id are filled in although the
// address is not, so callers must go by the return value.
TEST(MakeLauncherConfig, FailedDecodeLeavesTheAddressEmpty) {
  LauncherConfig config;
  EXPECT_FALSE(MakeLauncherConfig(u"C:\\G", u"C:\\G\\qg.exe", "", "T\rnot-encoded\r1001", config));
  EXPECT_EQ(config.ListAddress, "");
  EXPECT_EQ(config.Title, "T");
  EXPECT_EQ(config.NetworkId, "1001");
}

// The brand's list key: none, a key, or a resource that is no key (which
// must stop the launcher rather than let it take unsigned lists).
TEST(SetListKey, TakesExactlyAKeyOrNothing) {
  LauncherConfig config;
  EXPECT_TRUE(SetListKey(std::nullopt, config));
  EXPECT_FALSE(config.ListKey);
  const std::string key(32, '\x5a');
  EXPECT_TRUE(SetListKey(key, config));
  ASSERT_TRUE(config.ListKey);
  // Looks at the last of the 32 bytes, which shows that the key was copied to its end.
  EXPECT_EQ((*config.ListKey)[31], 0x5a);
  // The lengths 0, 31 and 33 surround the only valid one. The same config still holds the good key
  // from above, so the first round also shows that a refused key clears an earlier one.
  for (const std::string& bad : {std::string(), std::string(31, 'k'), std::string(33, 'k')}) {
    EXPECT_FALSE(SetListKey(bad, config)) << bad.size();
    EXPECT_FALSE(config.ListKey) << bad.size();
  }
}

}  // namespace
}  // namespace qg
