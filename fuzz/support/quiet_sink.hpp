#pragma once
// The update sink of the download harnesses: it drops the status texts and
// stops the run when a progress value leaves 0..100 (the channels compute
// them from bytes received against the announced size).
#include <cstdlib>

#include "update/update_sink.hpp"

namespace qg::fuzz {

class QuietSink : public UpdateSink {
 public:
  std::vector<TUpdateItem> ListReady() override { return {}; }
  std::size_t ItemCount() override { return 0; }
  void Progress(int percent, int) override {
    if (percent < 0 || percent > 100) std::abort();
  }
  void Status(const std::string&) override {}
  void SelfUpdate(const Path&) override {}
  void Done() override {}
  std::uint32_t Now() override { return now_ += 1000; }

 private:
  std::uint32_t now_ = 0;
};

}  // namespace qg::fuzz
