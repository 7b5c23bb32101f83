#pragma once
// The reporting operations that every stage of an update run uses: progress
// values masked to what the message carries, status texts, and the progress
// callbacks of the file digest and of RAR extraction with their throttles.
// One reporter per run, used on the worker thread only.
#include <cstdint>
#include <string>

#include "update/update_sink.hpp"

namespace qg {

enum ProgressBar { kFileBar = 0, kOverallBar = 1 };

// Nearest whole percentage of part/whole, halves to even, held within
// 0..100; 0 when whole is 0.
int PercentOf(double part, double whole);

class UpdateReporter {
 public:
  explicit UpdateReporter(UpdateSink& sink);

  // Percent and bar each reach the main window reduced to their low 7 bits.
  void SendProgress(int percent, int bar);
  void SendStatus(const std::string& text);
  // Hands a verified new launcher file (its full path) to the main window.
  void SendSelfUpdate(const Path& new_file);

  // Progress callback of MD5File: values below 100 at most once per 100 ms,
  // 100 and above always; on the file bar.
  void DigestProgress(int percent);
  // Progress of a RAR extraction: processed/total on the file bar, nothing
  // while the total is still unknown (0).
  void RarDataProgress(std::int64_t processed, std::int64_t total);

  UpdateSink& sink() { return sink_; }

 private:
  UpdateSink& sink_;
  std::uint32_t next_digest_tick_;  // FNextDigestTick
};

}  // namespace qg
