#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

#include "stall_clock.h"

namespace lumora::core {

// Writes straight to a non-blocking socket and waits for writability only when the
// kernel's buffer is full, starting `stall_clock` (unless it runs) when it waits. Each returns
// false once the peer is gone or the wait is cancelled.

// `more_follows` holds the bytes back until the body that follows them (MSG_MORE).
boost::asio::awaitable<bool> send_all(boost::asio::ip::tcp::socket& socket, std::string_view bytes,
                                      StallClock& stall_clock, bool more_follows = false);

// Writes what the socket takes of `bytes` at once, after waiting for writability if it takes
// nothing: the count written, nullopt once the peer is gone or the wait is cancelled.
boost::asio::awaitable<std::optional<size_t>> send_some(boost::asio::ip::tcp::socket& socket,
                                                        std::string_view bytes,
                                                        StallClock& stall_clock);

// Sends `length` bytes of `file` from `offset` with sendfile(2), without copying them
// through user space, with Nagle's algorithm on until the last byte is written. A file
// that shrinks underneath fails the send.
boost::asio::awaitable<bool> send_file(boost::asio::ip::tcp::socket& socket, int file,
                                       uint64_t offset, uint64_t length, StallClock& stall_clock);

}  // namespace lumora::core
