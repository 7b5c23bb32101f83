// The direct download channel against a scripted server (support/
// scripted_peer.hpp). The first line of the input gives how many bytes the
// temp file already holds (a resume); the rest is the peer script. Whatever
// the server sends, no progress value leaves 0..100 (the file never holds
// more than announced), a download reported complete is not empty, and a
// download restarts at most once.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/text_cut.hpp"
#include "platform/path.hpp"
#include "support/fuzz_input.hpp"
#include "support/quiet_sink.hpp"
#include "update/http_download.hpp"
#include "update/update_report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = qg::fuzz::SplitOn(qg::fuzz::AsText(data, size), "\n", 2);
  if (parts.size() != 2) return 0;
  const long long resume = qg::ToNumber(parts[0], 0);
  if (resume < 0 || resume > 100000) return 0;

  const std::string temp = qg::fuzz::FreshScratchFolder() + "0123456789abcdef0123456789abcdef.down";
  std::ofstream(temp, std::ios::binary) << std::string(static_cast<std::size_t>(resume), 'r');
  qg::fuzz::SetPeerScript(qg::fuzz::ReadPeerScript(parts[1]));

  qg::fuzz::QuietSink sink;
  qg::UpdateReporter reporter(sink);
  qg::HttpRangeDownloader downloader(reporter, 1000, 1000, qg::LowSpeedLimit{100, 60000});
  const bool complete = downloader.DownloadUrl("http://patch.example/p.rar", qg::PathFromUtf8(temp));
  if (complete && std::filesystem::file_size(temp) == 0) std::abort();
  if (qg::fuzz::SentToPeer().size() > 2) std::abort();  // at most one restart
  return 0;
}
