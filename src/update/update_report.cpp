#include "update/update_report.hpp"

#include <cmath>

namespace qg {
namespace {
constexpr std::uint32_t kDigestProgressIntervalMs = 100;
}  // namespace

int PercentOf(double part, double whole) {
  if (whole == 0) return 0;
  // nearbyint rounds in the default mode: to nearest, halves to even. A
  // server may send more than it announced or announce nonsense; a bar
  // never goes outside 0..100.
  const double percent = std::nearbyint(part / whole * 100.0);
  return percent < 0 ? 0 : percent > 100 ? 100 : static_cast<int>(percent);
}

UpdateReporter::UpdateReporter(UpdateSink& sink) : sink_(sink), next_digest_tick_(sink.Now()) {}

void UpdateReporter::SendProgress(int percent, int bar) { sink_.Progress(percent & 0x7F, bar & 0x7F); }

void UpdateReporter::SendStatus(const std::string& text) { sink_.Status(text); }

void UpdateReporter::SendSelfUpdate(const Path& new_file) { sink_.SelfUpdate(new_file); }

void UpdateReporter::DigestProgress(int percent) {
  if (percent < 100) {
    const std::uint32_t now = sink_.Now();
    // "now is past the mark", compared on the difference so that the tick
    // count wrapping at 2^32 (every 49.7 days) cannot hold the bar for a
    // whole wrap period.
    if (static_cast<std::int32_t>(now - next_digest_tick_) <= 0) return;
    next_digest_tick_ = now + kDigestProgressIntervalMs;
  }
  SendProgress(percent, kFileBar);
}

void UpdateReporter::RarDataProgress(std::int64_t processed, std::int64_t total) {
  if (total == 0) return;
  SendProgress(PercentOf(static_cast<double>(processed), static_cast<double>(total)), kFileBar);
}

}  // namespace qg
