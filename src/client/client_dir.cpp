#include "client/client_dir.hpp"

#include "platform/fs.hpp"

namespace qg {
namespace {

// The data files a game client cannot run without. Each row may be present
// in its first or its second form; rows are tried in this order.
struct DataFileRow {
  const char16_t* first;
  const char16_t* second;
};

constexpr DataFileRow kClientDataFiles[] = {
    {u"data\\Prguse.wil", u"data\\Prguse.wzl"},   {u"data\\Prguse2.wil", u"data\\Prguse2.wzl"},
    {u"data\\Prguse3.wil", u"data\\Prguse3.wzl"}, {u"data\\Tiles.wil", u"data\\Tiles.wzl"},
    {u"data\\SmTiles.wil", u"data\\SmTiles.wzl"}, {u"data\\Objects2.wil", u"data\\Objects2.wzl"},
    {u"data\\Objects.wil", u"data\\Objects.wzl"}, {u"data\\Objects3.wil", u"data\\Objects3.wzl"},
    {u"data\\Objects5.wil", u"data\\Objects5.wzl"}, {u"data\\npc.wil", u"data\\npc.wzl"},
    {u"data\\mmap.wil", u"data\\mmap.wzl"},       {u"data\\MagIcon.wil", u"data\\MagIcon.wzl"},
    {u"data\\Hum.wil", u"data\\Hum.wzl"},         {u"data\\Effect.wil", u"data\\Effect.wzl"},
    {u"data\\Dragon.wil", u"data\\Dragon.wzl"},
};

constexpr const char16_t* kResourcePack = u"Resource\\Data\\Prguse.pak";

}  // namespace

bool CheckClientDir(const Path& dir, bool with_pack) {
  if (dir.empty()) return false;
  for (const DataFileRow& row : kClientDataFiles) {
    if (!fs::IsFile(dir + row.first) && !fs::IsFile(dir + row.second)) return false;
  }
  return !with_pack || fs::IsFile(dir + kResourcePack);
}

}  // namespace qg
