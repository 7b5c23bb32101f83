#pragma once
// The update reports of a download run on the console, for the commands that
// run a download channel: progress on a ProgressLine (with the speed taken
// from the growth of the temp file) and each new status text in UTF-8. The
// album channel repeats its status with every progress report; a text is
// printed again only when it changes.
#include <cstdint>
#include <string>

#include "platform/clock.hpp"
#include "platform/encoding.hpp"
#include "platform/fs.hpp"
#include "progress_line.hpp"
#include "update/update_sink.hpp"

namespace qgtool {

class ConsoleSink : public qg::UpdateSink {
 public:
  // `temp_file`, when given, is the file the download grows.
  explicit ConsoleSink(ProgressLine& progress, qg::Path temp_file = {})
      : progress_(progress), temp_file_(std::move(temp_file)), start_size_(FileSize()) {}

  std::vector<qg::TUpdateItem> ListReady() override { return {}; }
  std::size_t ItemCount() override { return 0; }
  void Progress(int percent, int) override {
    const std::int64_t grown = FileSize() - start_size_;
    progress_.Update(percent, grown > 0 ? grown : -1);
  }
  void Status(const std::string& text) override {
    if (text == last_status_) return;
    last_status_ = text;
    progress_.Message(qg::enc::GbkToUtf8(text));
  }
  void SelfUpdate(const qg::Path&) override {}
  void Done() override {}
  std::uint32_t Now() override { return qg::TickCount(); }

 private:
  std::int64_t FileSize() const {
    return temp_file_.empty() ? 0 : qg::fs::FileSize(temp_file_).value_or(0);
  }

  ProgressLine& progress_;
  qg::Path temp_file_;
  std::int64_t start_size_;
  std::string last_status_;
};

}  // namespace qgtool
