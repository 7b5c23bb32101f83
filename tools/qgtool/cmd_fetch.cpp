// qgtool fetch: runs the launcher's direct download channel, for operators
// who want to see what their patch server answers.
#include <cstdio>
#include <exception>

#include "core/settings.hpp"
#include "command.hpp"
#include "console_sink.hpp"
#include "progress_line.hpp"
#include "platform/encoding.hpp"
#include "update/http_download.hpp"
#include "update/update_report.hpp"

namespace qgtool {
namespace {

int RunFetch(const Args& args) {
  if (args.size() != 2) return Fail("usage: qgtool fetch URL TEMPFILE");
  // No settings file is read here, so the time-outs and the low-speed limits are the built-in
  // defaults.
  const qg::Settings settings;
  ProgressLine progress(stdout);
  progress.Start("fetch " + args[1]);
  // Messages pass from the downloader to the reporter, then the sink, then the progress line. Each
  // object is built on the one before it, so the order of these declarations matters.
  ConsoleSink sink(progress, qg::PathFromUtf8(args[1]));
  qg::UpdateReporter reporter(sink);
  qg::HttpRangeDownloader downloader(reporter, settings.connect_timeout_ms, settings.receive_timeout_ms,
                                     settings.low_speed);
  try {
    const bool complete = downloader.DownloadUrl(qg::enc::Utf8ToGbk(args[0]), qg::PathFromUtf8(args[1]));
    // The progress line is finished on both paths before other text is printed. A download that
    // returns false gives status 1 with no further message from here; an exception gives its text
    // through Fail.
    progress.Finish();
    if (!complete) return 1;
  } catch (const std::exception& error) {
    progress.Finish();
    return Fail(error.what());
  }
  std::printf("complete: %s\n", args[1].c_str());
  return 0;
}

}  // namespace
}  // namespace qgtool

QG_COMMAND("fetch", "URL TEMPFILE  (downloads like the launcher, resuming TEMPFILE)", qgtool::RunFetch);
