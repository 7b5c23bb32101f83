// RAR extraction of a fuzzed archive into a scratch folder: whatever the
// archive holds, nothing may appear outside the destination folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "archive/unrar.hpp"
#include "platform/path.hpp"
#include "support/fuzz_input.hpp"

namespace {

class IgnoredEvents : public qg::RarEvents {
 public:
  void OnDataProgress(std::int64_t, std::int64_t) override {}
  void OnError(const std::string&, int) override {}
};

bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::string p = path.lexically_normal().string();
  const std::string f = folder.lexically_normal().string();
  return p.compare(0, f.size(), f) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const std::string scratch = qg::fuzz::FreshScratchFolder();
  const std::string archive = scratch + "patch.rar";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const fs::path dest = fs::path(scratch) / "client" / "data";
  fs::create_directories(dest);

  IgnoredEvents events;
  qg::RarExtractor extractor(events);
  extractor.Extract(qg::PathFromUtf8(archive), qg::PathFromUtf8(dest.string()));

  // Everything in the scratch folder besides the archive lies below dest;
  // links are not followed, and a link inside dest must not lead out of it.
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(scratch, error); !error && it != fs::end(it); it.increment(error)) {
    const fs::path path = it->path();
    if (path == fs::path(archive) || path == dest.parent_path() || path == dest) continue;
    if (!IsInside(path, dest)) std::abort();
    if (it->is_symlink()) {
      const fs::path target = fs::read_symlink(path, error);
      if (target.is_absolute() || !IsInside(path.parent_path() / target, dest)) std::abort();
    }
  }
  return 0;
}
