// The fault campaign: the direct channel installs patch items from nginx
// through a proxy that spoils the answers (resets at random offsets,
// stalls, slow drips, cut and oversized headers, wrong Content-Range, 416,
// bodies longer than announced, a close before the header). Whatever a
// spoiled run does, it never installs a wrong file nor reports one as
// installed; the clean run after it installs every file correctly, resuming
// what the spoiled runs left.
//
// The offsets are drawn from a seeded generator; the seed is printed, and
// QG_FAULT_SEED=N runs the campaign again with it.
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>

#include <gtest/gtest.h>

#include "archive/md5.hpp"
#include "platform/fs.hpp"
#include "support/fault_proxy.hpp"
#include "support/nginx.hpp"
#include "support/recording_update_sink.hpp"
#include "support/scratch_dir.hpp"
#include "support/varying_bytes.hpp"
#include "update/patch_install.hpp"

namespace qg {
namespace {

using test::Fault;
using test::ScratchDir;

constexpr Fault kFaults[] = {
    Fault::kCloseBeforeHeader, Fault::kTruncatedHeader, Fault::kOversizedHeader,
    Fault::kResetAt,           Fault::kStall,           Fault::kDrip,
    Fault::kWrongContentRange, Fault::kRangeNotSatisfiable, Fault::kLongerBody,
};
// Each fault meets fresh downloads and, in the second spoiled run, the
// partial files the first one left.
constexpr int kRoundsPerFault = 3;

std::uint32_t CampaignSeed() {
  if (const char* given = std::getenv("QG_FAULT_SEED")) return static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
  return static_cast<std::uint32_t>(std::time(nullptr));
}

struct Patch {
  std::string name;     // below the client folder and on the server
  std::string content;  // what the server has
};

// Run with each item on a connection of its own (download_connections 1) and
// with connections kept from item to item (the default).
class FaultCampaignTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!test::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    // A text, an ini, a small and a large binary (several receive blocks
    // and more than one write-behind buffer).
    patches = {{"readme.txt", std::string(3000, 't')},
               {"game.ini", "[Game]\r\nServer=1\r\n"},
               {"Prguse.wil", test::VaryingBytes(70000, 1)},
               {"Map.dat", test::VaryingBytes(1300000, 2)}};
    for (const Patch& patch : patches) std::ofstream(nginx.root() + "/" + patch.name, std::ios::binary) << patch.content;

    context.client_dir = dir.wide_path() + u"/client/";
    context.download_dir = context.client_dir + u"Down\\7\\";
    // Short limits, so stalls end quickly.
    context.settings.connect_timeout_ms = 2000;
    context.settings.receive_timeout_ms = 250;
    context.settings.download_connections = GetParam();
    std::filesystem::create_directories(fs::NativePath(context.download_dir));
  }

  TUpdateItem ItemFor(const Patch& patch, const test::FaultProxy& proxy) const {
    TUpdateItem item;
    item.DisplayName = patch.name;
    item.SDir = "Data\\";
    item.FName = patch.name;
    item.DUrl = proxy.Url("/" + patch.name);
    item.ID = MD5Print(MD5Bytes(patch.content.data(), patch.content.size()));
    item.Check = CheckMode::kUnlessDigestListed;
    return item;
  }
  std::string Installed(const Patch& patch) const {
    return ScratchDir::ReadFile(fs::NativePath(context.client_dir) + "Data/" + patch.name);
  }
  // Installs every patch in turn, as a pass would (it goes on after a
  // failure here, so every file meets the fault). Gives the problems seen.
  std::vector<std::string> Pass(const test::FaultProxy& proxy, bool clean, const std::string& label) {
    std::vector<std::string> problems;
    // One installer for the pass, as the worker has: its kept connections
    // carry from item to item.
    test::RecordingUpdateSink sink;
    PatchInstaller installer(context, sink);
    for (const Patch& patch : patches) {
      bool installed = false;
      try {
        installed = installer.DownloadItem(ItemFor(patch, proxy));
      } catch (const std::exception& e) {
        // A receive error ends a pass through the worker's own catch.
        if (clean) problems.push_back(label + patch.name + ": " + e.what());
      }
      const std::string content = Installed(patch);
      if (installed && content != patch.content) problems.push_back(label + patch.name + " reported installed but wrong");
      if (!installed && clean) problems.push_back(label + patch.name + " not installed by the clean run");
      if (!content.empty() && content != "old" && content != patch.content) {
        problems.push_back(label + patch.name + " holds " + std::to_string(content.size()) + " wrong bytes");
      }
    }
    return problems;
  }

  test::NginxServer nginx;
  ScratchDir dir;
  UpdateContext context;
  std::vector<Patch> patches;
};

TEST_P(FaultCampaignTest, EverySpoiledRunIsFollowedByACleanOneThatInstallsEveryFile) {
  const std::uint32_t seed = CampaignSeed();
  std::cout << "fault campaign seed: " << seed << " (QG_FAULT_SEED=" << seed << " repeats it)" << std::endl;
  RecordProperty("seed", std::to_string(seed));
  test::FaultProxy proxy(nginx.port(), seed, /*stall_ms=*/700);
  ASSERT_TRUE(proxy.ok());

  std::vector<std::string> problems;
  int rounds = 0;
  for (Fault fault : kFaults) {
    for (int round = 0; round < kRoundsPerFault; ++round) {
      const std::string label = std::string(test::FaultName(fault)) + " #" + std::to_string(round) + ": ";
      for (const Patch& patch : patches) dir.Write("client/Data/" + patch.name, "old");
      proxy.SetFault(fault);
      for (const std::string& p : Pass(proxy, false, label + "spoiled run 1: ")) problems.push_back(p);
      for (const std::string& p : Pass(proxy, false, label + "spoiled run 2: ")) problems.push_back(p);
      proxy.SetFault(Fault::kNone);
      for (const std::string& p : Pass(proxy, true, label + "clean run: ")) problems.push_back(p);
      ++rounds;
    }
  }
  std::cout << "fault campaign (download_connections " << GetParam() << "): " << rounds << " rounds of " << std::size(kFaults) << " faults over "
            << proxy.connections() << " connections, " << problems.size() << " problems (seed " << seed << ")"
            << std::endl;
  EXPECT_EQ(problems, std::vector<std::string>{}) << "seed " << seed;
}

INSTANTIATE_TEST_SUITE_P(Connections, FaultCampaignTest, ::testing::Values(1, 4));

}  // namespace
}  // namespace qg
