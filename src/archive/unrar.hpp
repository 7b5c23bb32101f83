#pragma once
// RAR extraction over the UnRAR library: a pre-scan totals the unpacked
// sizes for the progress fraction, then every entry is extracted below the
// destination folder, replacing existing files. Everything that goes wrong
// is reported through RarEvents::OnError; nothing is thrown.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/path.hpp"

namespace qg {

namespace fs {
struct PlacedFile;  // platform/fs.hpp
}

class RarEvents {
 public:
  virtual ~RarEvents() = default;
  // Unpacked bytes written so far of the archive's total. After the
  // extraction pass one last call reports 1 of 1.
  virtual void OnDataProgress(std::int64_t processed, std::int64_t total) = 0;
  // A failure: the archive counts as failed. `message_id` is the library's
  // result code where there is one, else 0.
  virtual void OnError(const std::string& message, int message_id) = 0;
};

// True when the UnRAR library's entry points are there (checked once).
bool UnrarLibraryBound();
// Lets tests pretend the library is missing.
void SetUnrarLibraryBound(bool bound);

class RarExtractor {
 public:
  explicit RarExtractor(RarEvents& events);
  RarExtractor(const RarExtractor&) = delete;
  RarExtractor& operator=(const RarExtractor&) = delete;

  // Extracts every entry of the archive at `archive_path` into `dest_dir`
  // (a missing destination folder is created). Each file is written whole
  // beside its target, and once the pass has ended (or has stopped at a
  // failing entry) the files extracted are flushed together and each
  // replaces its target in one step: cut off at any point, the extraction
  // leaves every file whole old or whole new. An entry whose stored name
  // is absolute, names a drive or climbs out with "..", or that asks for a
  // dictionary over 1 GiB, fails the archive before anything is extracted.
  // A password-protected archive fails
  // ("No Password!"), and so does a missing next volume.
  void Extract(const Path& archive_path, const Path& dest_dir);

  // Makes a running extraction end at the library's next callback. Safe
  // from another thread; cleared when the next extraction starts.
  void RequestStop() { stop_requested_ = true; }

  int dll_version() const { return dll_version_; }

  // For the library's callback only.
  int OnLibraryMessage(unsigned message, long long p1, long long p2);

 private:
  struct Archive;
  bool Open(const Path& archive_path, Archive& archive);
  void Close(Archive& archive);
  bool PreScan(const Path& archive_path, const Path& dest_dir);
  void ExtractionPass(const Path& archive_path, const Path& dest_dir);
  bool ExtractFileEntry(Archive& archive, const Path& target, const std::u16string& name,
                        std::vector<fs::PlacedFile>& extracted);
  // Puts the extracted files in place; false (reported) when one could not be.
  bool PutInPlace(std::vector<fs::PlacedFile>& extracted);

  RarEvents& events_;
  int dll_version_ = 0;
  std::atomic<bool> stop_requested_{false};
  std::int64_t processed_ = 0;
  std::int64_t total_ = 0;
};

}  // namespace qg
