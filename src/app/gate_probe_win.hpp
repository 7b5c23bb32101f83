#pragma once
// The status probe's connections to login gates. Each probe is one
// AsyncSocket (its name lookup, events and time limit arrive through the
// message loop), so every report runs on the UI thread:
//
//   GateProbes probes(sink, 5000);
//   probes.Start("127.0.0.1", 7000, generation);  // returns at once
//
// A probe sends "*" once connected, provided its generation still counts,
// and ends with its first answer, its first failure or its time limit. An
// ended probe's connection is closed at once; the probe itself is released
// later from the message loop, never inside the delivery of its own event.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui_window_win.hpp"

namespace qg {

// What the probes report to their owner. Every call comes from the message
// loop, never from inside GateProbes::Start.
struct GateProbeSink {
  // Whether events of `generation` still matter. Asked when a probe has
  // connected (a stale one closes without sending) and when one runs out of
  // time (a stale one ends without a report).
  std::function<bool(std::uint32_t generation)> is_current;
  // A lookup, connect, read or write failure, current or stale; or the time
  // limit of a current probe.
  std::function<void(std::uint32_t generation)> on_failed;
  // The gate sent something; its address in dotted form and its port.
  std::function<void(std::uint32_t generation, const std::string& address, std::uint16_t port)> on_answered;
};

class GateProbes : private ui::Window {
 public:
  // `time_limit_ms`: how long a probe may go without an answer or a failure.
  GateProbes(GateProbeSink sink, int time_limit_ms);
  ~GateProbes() override;

  // Opens one probe of `host` (a dotted IPv4 address or a host name) on
  // `port`, tagged with `generation`.
  void Start(const std::string& host, std::uint16_t port, std::uint32_t generation);

 private:
  struct Probe;

  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void Connected(Probe& probe);
  void Answer(Probe& probe);
  void Fail(Probe& probe);
  void TimeUp(Probe& probe);
  void End(Probe& probe);
  void ReleaseEnded();

  GateProbeSink sink_;
  int time_limit_ms_;
  std::uint32_t next_serial_ = 1;
  std::map<std::uint32_t, std::unique_ptr<Probe>> probes_;
  bool release_posted_ = false;
};

}  // namespace qg
