#pragma once

#include <chrono>

namespace lumora::core {

// How long a connection may keep the server waiting.
struct ConnectionTimeouts {
  // A request head is complete within this from its first byte (the first request's from
  // the connection opening).
  std::chrono::steady_clock::duration head;
  // A new request starts within this from the previous response.
  std::chrono::steady_clock::duration idle;
  // A response moves at least kStallProgress bytes, or all it has left, within this; an
  // HTTP/2 stream only while the peer keeps its window closed, not while it waits its turn.
  std::chrono::steady_clock::duration write_stall;
};

// 30 s, 60 s and 60 s, read once.
const ConnectionTimeouts& connection_timeouts();

}  // namespace lumora::core
