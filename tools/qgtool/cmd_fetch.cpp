// qgtool fetch: runs the launcher's direct download channel, for operators
// who want to see what their patch server answers.
#include <cstdio>
#include <exception>

#include "app/settings.hpp"
#include "command.hpp"
#include "platform/clock.hpp"
#include "platform/encoding.hpp"
#include "update/http_download.hpp"
#include "update/update_report.hpp"

namespace qgtool {
namespace {

// Prints the status texts (in UTF-8) and each new progress value.
class ConsoleSink : public qg::UpdateSink {
 public:
  void ListReady() override {}
  void Progress(int percent, int) override {
    if (percent == last_percent_) return;
    last_percent_ = percent;
    std::printf("%d%%\n", percent);
  }
  void Status(const std::string& text) override { std::printf("%s\n", qg::enc::GbkToUtf8(text).c_str()); }
  void SelfUpdate(const std::string&) override {}
  void Done() override {}
  std::uint32_t Now() override { return qg::TickCount(); }

 private:
  int last_percent_ = -1;
};

int RunFetch(const Args& args) {
  if (args.size() != 2) return Fail("usage: qgtool fetch URL TEMPFILE");
  const qg::Settings settings;
  ConsoleSink sink;
  qg::UpdateReporter reporter(sink);
  qg::HttpRangeDownloader downloader(reporter, settings.connect_timeout_ms, settings.receive_timeout_ms);
  try {
    if (!downloader.DownloadUrl(qg::enc::Utf8ToGbk(args[0]), args[1])) return 1;
  } catch (const std::exception& error) {
    return Fail(error.what());
  }
  std::printf("complete: %s\n", args[1].c_str());
  return 0;
}

}  // namespace
}  // namespace qgtool

QG_COMMAND("fetch", "URL TEMPFILE  (downloads like the launcher, resuming TEMPFILE)", qgtool::RunFetch);
