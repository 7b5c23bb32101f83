#include "client/client_dir.hpp"

#include "platform/fs.hpp"

namespace qg {
namespace {

// The data files a game client cannot run without. Each row may be present
// in its first or its second form; rows are tried in this order.
struct DataFileRow {
  const char* first;
  const char* second;
};

constexpr DataFileRow kClientDataFiles[] = {
    {"data\\Prguse.wil", "data\\Prguse.wzl"},   {"data\\Prguse2.wil", "data\\Prguse2.wzl"},
    {"data\\Prguse3.wil", "data\\Prguse3.wzl"}, {"data\\Tiles.wil", "data\\Tiles.wzl"},
    {"data\\SmTiles.wil", "data\\SmTiles.wzl"}, {"data\\Objects2.wil", "data\\Objects2.wzl"},
    {"data\\Objects.wil", "data\\Objects.wzl"}, {"data\\Objects3.wil", "data\\Objects3.wzl"},
    {"data\\Objects5.wil", "data\\Objects5.wzl"}, {"data\\npc.wil", "data\\npc.wzl"},
    {"data\\mmap.wil", "data\\mmap.wzl"},       {"data\\MagIcon.wil", "data\\MagIcon.wzl"},
    {"data\\Hum.wil", "data\\Hum.wzl"},         {"data\\Effect.wil", "data\\Effect.wzl"},
    {"data\\Dragon.wil", "data\\Dragon.wzl"},
};

constexpr const char* kResourcePack = "Resource\\Data\\Prguse.pak";

}  // namespace

bool CheckClientDir(const std::string& dir, bool with_pack) {
  if (dir.empty()) return false;
  for (const DataFileRow& row : kClientDataFiles) {
    if (!fs::IsFile(dir + row.first) && !fs::IsFile(dir + row.second)) return false;
  }
  return !with_pack || fs::IsFile(dir + kResourcePack);
}

}  // namespace qg
