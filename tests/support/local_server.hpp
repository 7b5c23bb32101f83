#pragma once
// Ports of 127.0.0.1 and processes of the servers that tests start on them.
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace qg::test {

// A port that was free a moment ago (0 when none could be had). Another
// process may take it before the server binds it; callers retry then.
int PickFreePort();

// A socket listening on a free port of 127.0.0.1, for servers inside the
// test process; -1 when none could be had. `port` gets the port.
int ListenOnLoopback(int& port);

// Waits up to `ms` for `fd` to become readable; false on time-out.
bool WaitReadable(int fd, int ms);

// Sends every byte; false once the peer is gone.
bool SendAll(int fd, const char* data, std::size_t size);
inline bool SendAll(int fd, const std::string& data) { return SendAll(fd, data.data(), data.size()); }

// True when something accepts connections on the port.
bool PortAccepts(int port);

// True when process `pid` itself listens on the port of 127.0.0.1 (another
// test's server may have bound a picked port first).
bool ProcessListensOn(pid_t pid, int port);

// Ends a server process that stops on SIGTERM (SIGKILL when it has not
// within 3 s), reaps it and sets `pid` to -1. Does nothing for a pid <= 0.
void StopProcess(pid_t& pid);

}  // namespace qg::test
