// RAR extraction through RarExtractor against the `unrar` command on the
// same archive: prints the ratio of the best of three runs each, taken in turns.
// Goal: 1.1 or less.
//
//   bench_extract [ARCHIVE]
//
// Without an archive, one of about 128 MiB (half noise, half text) is made
// with `rar` in a temp folder first.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "archive/unrar.hpp"

namespace {

namespace stdfs = std::filesystem;

constexpr int kRuns = 3;
constexpr int kFiles = 32;
constexpr std::size_t kFileSize = 4 * 1024 * 1024;

double NowSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct FailureCounter : qg::RarEvents {
  void OnDataProgress(std::int64_t, std::int64_t) override {}
  void OnError(const std::string& message, int id) override {
    std::fprintf(stderr, "extraction error: %s (%d)\n", message.c_str(), id);
    ++errors;
  }
  int errors = 0;
};

std::string MakeArchive(const std::string& work) {
  const std::string src = work + "/src";
  stdfs::create_directories(src);
  std::uint32_t seed = 1;
  for (int f = 0; f < kFiles; ++f) {
    std::string bytes(kFileSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      // Odd files are noise, even files compressible text.
      bytes[i] = (f % 2) ? static_cast<char>(seed >> 24) : static_cast<char>('a' + (i * 7 + (seed >> 29)) % 26);
    }
    std::ofstream(src + "/file" + std::to_string(f) + ".dat", std::ios::binary) << bytes;
  }
  const std::string archive = work + "/bench.rar";
  const std::string command = "cd '" + src + "' && rar a -idq -m1 -r '" + archive + "' . >/dev/null";
  if (std::system(command.c_str()) != 0) return "";
  return archive;
}

// Best times of `a` and `b`, run in turns so that a change in the machine's
// load hits both alike. Gives false when a run fails.
bool BestOfAlternating(const std::function<bool()>& a, const std::function<bool()>& b, double& best_a,
                       double& best_b) {
  best_a = best_b = 1e30;
  for (int i = 0; i < kRuns; ++i) {
    for (auto [run, best] : {std::pair{&a, &best_a}, std::pair{&b, &best_b}}) {
      sync();  // earlier writes are not charged to this run
      const double start = NowSeconds();
      if (!(*run)()) return false;
      *best = std::min(*best, NowSeconds() - start);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/qg-bench-extract-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string work = pattern;
  const std::string archive = argc > 1 ? argv[1] : MakeArchive(work);
  if (archive.empty()) {
    std::fprintf(stderr, "bench_extract: could not make an archive (is rar installed?)\n");
    stdfs::remove_all(work);
    return 1;
  }
  const std::string ours = work + "/ours";
  const std::string theirs = work + "/theirs";

  double ours_s = 0, unrar_s = 0;
  const bool ok = BestOfAlternating(
      [&] {
        stdfs::remove_all(ours);
        FailureCounter events;
        qg::RarExtractor extractor(events);
        extractor.Extract(qg::PathFromUtf8(archive), qg::PathFromUtf8(ours));
        return events.errors == 0;
      },
      [&] {
        stdfs::remove_all(theirs);
        stdfs::create_directories(theirs);
        const std::string command = "unrar x -idq -o+ '" + archive + "' '" + theirs + "/' >/dev/null";
        return std::system(command.c_str()) == 0;
      },
      ours_s, unrar_s);
  stdfs::remove_all(work);
  if (!ok) {
    std::fprintf(stderr, "bench_extract: an extraction failed\n");
    return 1;
  }
  std::printf("extract: RarExtractor %.3f s, unrar %.3f s, ratio %.2f (goal <= 1.10)\n", ours_s, unrar_s,
              ours_s / unrar_s);
  return 0;
}
