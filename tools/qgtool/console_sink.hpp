#pragma once
// The update reports of a download run on the console: status texts in UTF-8
// and each new progress value, for the commands that run a download channel.
#include <cstdio>
#include <string>

#include "platform/clock.hpp"
#include "platform/encoding.hpp"
#include "update/update_sink.hpp"

namespace qgtool {

class ConsoleSink : public qg::UpdateSink {
 public:
  explicit ConsoleSink(std::FILE* out = stdout) : out_(out) {}
  void ListReady() override {}
  void Progress(int percent, int) override {
    if (percent == last_percent_) return;
    last_percent_ = percent;
    std::fprintf(out_, "%d%%\n", percent);
  }
  void Status(const std::string& text) override { std::fprintf(out_, "%s\n", qg::enc::GbkToUtf8(text).c_str()); }
  void SelfUpdate(const std::string&) override {}
  void Done() override {}
  std::uint32_t Now() override { return qg::TickCount(); }

 private:
  std::FILE* out_;
  int last_percent_ = -1;
};

}  // namespace qgtool
