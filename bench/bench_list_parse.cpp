// How much the server list parse costs over reading the XML alone: a list of
// 5,000 servers with 8 entries each and 200 update items, parsed with
// ParseServerList and loaded with pugixml's load_buffer; prints the ratio of
// the medians of the wall time, which is what the player waits for (the
// parse spreads its work over a few threads). Goal: 2 or less; the figures
// for four, two and one threads show what machines of fewer cores get.
#include <pugixml.hpp>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/config_codec.hpp"
#include "app/server_list.hpp"

namespace {

constexpr int kGroups = 50;
constexpr int kServersPerGroup = 100;
constexpr int kEntriesPerServer = 8;
constexpr int kItems = 200;
constexpr int kRuns = 31;

// Every encoded value of the list, for timing the decoding on its own.
std::vector<std::string> g_encoded_values;

std::string Enc(const std::string& text) {
  std::string escaped;
  g_encoded_values.push_back(qg::EncodeConfigValue(text));
  for (char c : g_encoded_values.back()) {
    if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else escaped += c;
  }
  return escaped;
}

std::string MakeList() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<List>\r\n<ServerList>\r\n";
  int server_no = 0;
  for (int g = 0; g < kGroups; ++g) {
    xml += "<G Name=\"" + Enc("第" + std::to_string(g + 1) + "大区") + "\" Expanded=\"1\">\r\n";
    for (int s = 0; s < kServersPerGroup; ++s, ++server_no) {
      xml += " <S Name=\"" + Enc("云海山庄" + std::to_string(server_no)) + "\">\r\n";
      for (int e = 0; e < kEntriesPerServer; ++e) {
        std::string ip = "10." + std::to_string(server_no / 250) + "." + std::to_string(server_no % 250) + "." +
                         std::to_string(e + 1);
        xml += "  <E Addrs=\"" + Enc(ip + "," + ip.substr(0, ip.size() - 1) + "9") + "\" Port=\"" +
               Enc("7000,7100") + "\">" + Enc("电信线路" + std::to_string(e + 1)) + "</E>\r\n";
      }
      xml += " </S>\r\n";
    }
    xml += "</G>\r\n";
  }
  xml += "</ServerList>\r\n<Url>\r\n";
  for (int key = 0; key < qg::kWebKeyCount; ++key) {
    const char* name = qg::WebKeyName(static_cast<qg::WebKey>(key));
    xml += std::string("<") + name + ">" + Enc(std::string("http://www.example.com/") + name + ".htm") + "</" +
           name + ">\r\n";
  }
  xml += "</Url>\r\n<UpDate>\r\n";
  for (int i = 0; i < kItems; ++i) {
    xml += "<I SDir=\"" + Enc("data\\") + "\" FName=\"" + Enc("Patch" + std::to_string(i) + ".wil") +
           "\" DUrl=\"" + Enc("http://dl.example.com/patches/Patch" + std::to_string(i) + ".rar") +
           "\" ZIP=\"1\" Check=\"3\" DType=\"0\" Date=\"20240101\" VAR=\"1\" "
           "MD5=\"d41d8cd98f00b204e9800998ecf8427e;900150983cd24fb0d6963f7d28e17f72\" "
           "ID=\"900150983cd24fb0d6963f7d28e17f72\">" +
           Enc("补丁" + std::to_string(i)) + "</I>\r\n";
  }
  xml += "</UpDate>\r\n</List>\r\n";
  return xml;
}

// (<chrono> does not build with the GBK execution character set, hence
// clock_gettime.)
double Seconds(clockid_t clock) {
  struct timespec now;
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
// Wall time: the build machine is shared, so each figure is the median of
// many runs, and the CPU time of all threads is shown beside it.
double WallSeconds() { return Seconds(CLOCK_MONOTONIC); }
double CpuSeconds() { return Seconds(CLOCK_PROCESS_CPUTIME_ID); }

// One timed call: wall and CPU seconds.
struct Timing {
  std::vector<double> wall, cpu;
  template <class Work>
  void Measure(Work work) {
    const double wall_start = WallSeconds(), cpu_start = CpuSeconds();
    work();
    cpu.push_back(CpuSeconds() - cpu_start);
    wall.push_back(WallSeconds() - wall_start);
  }
};

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  // Keep freed memory in the process: otherwise every run pays for fresh
  // pages from the system, which on a virtual machine costs more than the
  // parsing itself and drowns what is measured here.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  const std::string list = MakeList();

  // Only the parse and the load are timed; their results are released
  // outside the measured time.
  std::size_t servers = 0;
  std::optional<qg::ParsedList> parsed;
  std::optional<pugi::xml_document> doc;
  auto parse_once = [&](unsigned threads) {
    qg::WebAddresses web;
    parsed.emplace(qg::ParseServerList(list, web, threads));
  };
  auto load_once = [&] {
    doc.emplace();
    if (!doc->load_buffer(list.data(), list.size())) std::fprintf(stderr, "load failed\n");
  };
  // One untimed round first, then the two alternate, so that both meet the
  // same state of the heap and caches.
  parse_once(0);
  load_once();
  if (!parsed->complete) std::fprintf(stderr, "parse failed: %s\n", parsed->error.c_str());
  for (const auto& group : parsed->groups) servers += group.Servers.size();
  // Releasing a parse result leaves thousands of small free blocks, which the
  // allocator merges only at the next large request; make that request here,
  // outside the timing, so each side pays for its own work only.
  // The pointer is volatile because the compiler otherwise drops a malloc
  // whose block is only freed, and with it the merge.
  auto settle_heap = [] {
    void* volatile block = std::malloc(8 * 1024 * 1024);
    std::free(block);
  };
  // The default (as many threads as the machine offers, up to a few), four,
  // two (a player's machine of two cores) and one.
  const unsigned thread_counts[] = {0, 4, 2, 1};
  constexpr int kCounts = static_cast<int>(std::size(thread_counts));
  Timing parse_times[kCounts], load_times;
  std::vector<double> decode_times;
  for (int run = 0; run < kRuns; ++run) {
    for (int i = 0; i < kCounts; ++i) {
      parsed.reset();
      settle_heap();
      parse_times[i].Measure([&] { parse_once(thread_counts[i]); });
    }
    doc.reset();
    settle_heap();
    load_times.Measure(load_once);
    const double start = CpuSeconds();
    std::size_t decoded_bytes = 0;
    for (const std::string& value : g_encoded_values) decoded_bytes += qg::DecodeConfigValue(value)->size();
    decode_times.push_back(CpuSeconds() - start);
    if (decoded_bytes == 0) std::fprintf(stderr, "nothing decoded\n");
  }
  const double load = Median(load_times.wall);

  std::printf("list: %.1f MB, %zu servers, %d entries each, %d items; median wall time of %d runs\n",
              static_cast<double>(list.size()) / 1e6, servers, kEntriesPerServer, kItems, kRuns);
  std::printf("pugixml load_buffer: %.2f ms (CPU %.2f ms)\n", load * 1e3, Median(load_times.cpu) * 1e3);
  const char* names[] = {"ParseServerList", "ParseServerList, 4 threads", "ParseServerList, 2 threads",
                         "ParseServerList, 1 thread"};
  for (int i = 0; i < kCounts; ++i) {
    std::printf("%s: %.2f ms (CPU of all threads %.2f ms) = %.2f times the load\n", names[i],
                Median(parse_times[i].wall) * 1e3, Median(parse_times[i].cpu) * 1e3,
                Median(parse_times[i].wall) / load);
  }
  std::printf("decoding the %zu values alone (one zlib stream each, CPU): %.2f ms = %.2f times the load\n",
              g_encoded_values.size(), Median(decode_times) * 1e3, Median(decode_times) / load);
  std::printf("ratio with 4 threads: %.2f\n", Median(parse_times[1].wall) / load);
  std::printf("ratio with 2 threads: %.2f\n", Median(parse_times[2].wall) / load);
  std::printf("ratio: %.2f (goal: 2 or less)\n", Median(parse_times[0].wall) / load);
  return 0;
}
