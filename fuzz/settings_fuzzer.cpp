// The settings file beside the launcher: any content gives settings within
// the ranges every key allows.
#include <cstdlib>
#include <fstream>

#include "core/settings.hpp"
#include "platform/path.hpp"
#include "support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = qg::fuzz::FreshScratchFolder() + "questgate.ini";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const qg::Settings s = qg::LoadSettings(qg::PathFromUtf8(path));
  for (int ms : {s.http_timeout_ms, s.connect_timeout_ms, s.receive_timeout_ms, s.probe_timeout_ms,
                 s.client_poll_timeout_ms, s.low_speed.window_ms}) {
    if (ms <= 0) std::abort();
  }
  if (s.album_port == 0 || s.low_speed.bytes_per_second < 0) std::abort();
  return 0;
}
