#pragma once
// An UpdateSink that records what the worker reports, for assertions on the
// status texts (GBK, as sent) and progress values.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "update/update_sink.hpp"

namespace qg::test {

class RecordingUpdateSink : public UpdateSink {
 public:
  // Hands over `items`, as the main window does.
  std::vector<TUpdateItem> ListReady() override {
    ++list_ready;
    return items;
  }
  std::size_t ItemCount() override { return items.size(); }
  void Progress(int percent, int bar) override { progress.emplace_back(percent, bar); }
  void Status(const std::string& text) override { statuses.push_back(text); }
  void SelfUpdate(const Path& new_file) override {
    self_updates.push_back(new_file);
    if (on_self_update) on_self_update(new_file);
  }
  void Done() override { ++done; }
  // Every call moves the clock by a second, so no throttled value is held back.
  std::uint32_t Now() override { return now += 1000; }

  // The values sent for one bar, in order.
  std::vector<int> ProgressOf(int bar) const {
    std::vector<int> values;
    for (const auto& [percent, b] : progress) {
      if (b == bar) values.push_back(percent);
    }
    return values;
  }

  std::vector<TUpdateItem> items;
  int list_ready = 0;
  int done = 0;
  std::uint32_t now = 0;
  std::vector<std::pair<int, int>> progress;
  std::vector<std::string> statuses;
  std::vector<Path> self_updates;
  std::function<void(const Path&)> on_self_update;
};

}  // namespace qg::test
