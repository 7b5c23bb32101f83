// qgtool album: runs the launcher's photo-album channel, for operators who
// want to see whether an album's pages and images can be downloaded.
#include <cstdio>
#include <exception>
#include <memory>

#include "core/settings.hpp"
#include "core/text_cut.hpp"
#include "command.hpp"
#include "console_sink.hpp"
#include "progress_line.hpp"
#include "platform/encoding.hpp"
#include "update/album_download.hpp"
#include "platform/http_client.hpp"
#include "update/update_report.hpp"

namespace qgtool {
namespace {

// The registration at the end of the file repeats these arguments, so a new option has to be added
// in both places.
const char kUsage[] = "usage: qgtool album URL TEMPFILE [--album-marker M] [--album-host H] [--album-port P]";

// Options may stand before, between or after the two positional arguments, and a repeated option
// takes its last value. Returns 0 for a complete album and 1 for an incomplete one.
int RunAlbum(const Args& args) {
  qg::Settings settings;
  Args positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option in last place has no value; it then falls through to the branch for unknown
    // options and gives the usage text.
    const bool has_value = i + 1 < args.size();
    if (arg == "--album-marker" && has_value) {
      settings.album_marker = qg::enc::Utf8ToGbk(args[++i]);
    } else if (arg == "--album-host" && has_value) {
      settings.album_host = args[++i];
    } else if (arg == "--album-port" && has_value) {
      const long long port = qg::ToNumber(args[++i]);
      // Must come before the cast to 16 bits, which would turn 65537 into port 1.
      if (port < 1 || port > 65535) return Fail("--album-port needs a port from 1 to 65535");
      settings.album_port = static_cast<std::uint16_t>(port);
    } else if (arg.rfind("--", 0) == 0) {
      return Fail(kUsage);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return Fail(kUsage);

  // Each object below is built from earlier ones, so the order matters; locals are destroyed in
  // reverse, the downloader before the client and reporter it was given.
  ProgressLine progress(stdout);
  progress.Start("album " + positional[1]);
  ConsoleSink sink(progress, qg::PathFromUtf8(positional[1]));
  qg::UpdateReporter reporter(sink);
  std::unique_ptr<qg::HttpClient> http = qg::MakeHttpClient(settings.http_timeout_ms);
  qg::AlbumDownloader album(reporter, *http, settings);
  qg::TUpdateItem item;
  item.DisplayName = qg::enc::Utf8ToGbk(positional[1]);
  item.DUrl = qg::enc::Utf8ToGbk(positional[0]);
  try {
    const bool complete = album.ScanAlbumPages(item, qg::PathFromUtf8(positional[1]));
    // The progress line is ended on the error path as well, before any further message is printed.
    progress.Finish();
    if (!complete) return 1;
  } catch (const std::exception& error) {
    progress.Finish();
    return Fail(error.what());
  }
  std::printf("complete: %s\n", positional[1].c_str());
  return 0;
}

}  // namespace
}  // namespace qgtool

QG_COMMAND("album", "URL TEMPFILE [--album-marker M] [--album-host H] [--album-port P]  (downloads an album like the launcher)",
           qgtool::RunAlbum);
