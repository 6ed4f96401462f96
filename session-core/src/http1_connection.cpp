/*
 * Serves HTTP/1.1 and 1.0 requests on one connection in a loop. Each pass waits for a request's
 * first byte, reads its head, answers through serve_file, logs the access and writes the response.
 * Between steps the connection's deadline moves between the head and idle timeouts. The response
 * head is built in one string reused across requests: small file bodies are copied into it, and
 * larger ones follow via send_file. The loop ends on a read error, a failed write or a request
 * that does not keep the connection alive, and the sending side is then shut.
 */
#include "http1_connection.h"

#include <unistd.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <chrono>

#include "access_log.h"
#include "connection_timeouts.h"
#include "request_path.h"
#include "response_headers.h"
#include "socket_writes.h"
#include "static_files.h"

namespace lumora::core {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

// Browsers with many cookies send more than Beast's default of 8 KiB.
constexpr uint32_t kHeaderLimit = 64 * 1024;

// Bodies up to this size are sent from a copy rather than with sendfile.
constexpr uint64_t kCopiedBodyLimit = 16 * 1024;

// What one read of an idle connection asks for.
constexpr size_t kReadSize = 4096;

enum class ConnectionHeader { None, KeepAlive, Close };

// Status line and header fields, written into `head` (reused between requests).
void render_head(std::string& head, const FileResponse& response, ConnectionHeader connection) {
  const ResponseHeaders headers(response);
  head.clear();
  head.append("HTTP/1.1 ").append(std::to_string(response.status)).append(" ");
  head.append(http::obsolete_reason(http::int_to_status(response.status))).append("\r\n");
  for (const HeaderField& field : headers.fields())
    head.append(field.name).append(": ").append(field.value).append("\r\n");
  if (connection == ConnectionHeader::KeepAlive) head.append("connection: keep-alive\r\n");
  if (connection == ConnectionHeader::Close) head.append("connection: close\r\n");
  head.append("\r\n");
}

// All of Beast's HTTP parse errors share one category. end_of_stream and partial_message mean the
// peer stopped sending rather than sent bad syntax, so they get no 400.
bool is_malformed_request(const boost::system::error_code& error) {
  return error.category() == http::make_error_code(http::error::bad_target).category() &&
         error != http::error::end_of_stream && error != http::error::partial_message;
}

// A response to HEAD keeps its Content-Length but carries no body.
asio::awaitable<bool> send_response(tcp::socket& socket, std::string& head,
                                    const FileResponse& response, ConnectionHeader connection,
                                    bool with_body, StallClock& stall_clock) {
  render_head(head, response, connection);
  // A response without a file carries text_body, which may be empty, directly after the head.
  if (!response.file) {
    if (with_body) head.append(response.text_body);
    co_return co_await send_all(socket, head, stall_clock);
  }
  // For HEAD, or for an empty body, only the head goes out, with its Content-Length kept.
  const bool has_body = with_body && response.body_length > 0;
  if (has_body && response.body_length <= kCopiedBodyLimit) {
    // A small body copied behind the head goes out in one write, cheaper than sendfile.
    const size_t head_size = head.size();
    head.resize(head_size + response.body_length);
    // A short read means the file shrank after it was opened.
    const ssize_t got = ::pread(response.file.get(), head.data() + head_size, response.body_length,
                                static_cast<off_t>(response.body_offset));
    if (got == static_cast<ssize_t>(response.body_length))
      co_return co_await send_all(socket, head, stall_clock);
    // A file cut short since it was opened goes the sendfile way, which reports that.
    head.resize(head_size);
  }
  // The head goes out first; if that write fails, the body is not attempted.
  if (!co_await send_all(socket, head, stall_clock, has_body)) co_return false;
  if (!has_body) co_return true;
  co_return co_await send_file(socket, response.file.get(), response.body_offset,
                               response.body_length, stall_clock);
}

}  // namespace

// `received` may already hold the start of the first request, which is then parsed without an idle
// read. The head timeout starts only once a request's first byte is in.
asio::awaitable<void> serve_http1(tcp::socket& socket, boost::beast::flat_buffer received,
                                  std::shared_ptr<const std::string> web_root, std::string client,
                                  ConnectionDeadline& deadline) {
  const ConnectionTimeouts& timeouts = connection_timeouts();
  std::string head;
  head.reserve(512);
  while (true) {
    boost::system::error_code error;
    // Bytes left over from a pipelined request skip the idle wait.
    if (received.size() == 0) {
      // Idle until the next request's first byte.
      const size_t got = co_await socket.async_read_some(
          received.prepare(kReadSize), asio::redirect_error(asio::use_awaitable, error));
      if (error) break;
      received.commit(got);
      deadline.expire_after(timeouts.head);
    }
    // A new parser is made for each request. Because only the head is read, is_done() is false
    // when a body follows.
    http::request_parser<http::empty_body> parser;
    parser.header_limit(kHeaderLimit);
    co_await http::async_read_header(socket, received, parser,
                                     asio::redirect_error(asio::use_awaitable, error));
    if (error) {
      // The 400 is written with connection close, and its result is ignored because the loop ends
      // either way.
      if (is_malformed_request(error)) {
        FileResponse bad_request;
        bad_request.status = 400;
        co_await send_response(socket, head, bad_request, ConnectionHeader::Close, true,
                               deadline.stall_clock());
      }
      break;
    }

    // The clock is read only when the line will be logged.
    const bool logging = access_log_enabled();
    const auto start =
        logging ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    const auto& request = parser.get();
    const std::string_view path = path_of_target(request.target());
    // The request's fields are passed as views, which stay valid only while the parser lives, that
    // is, for this pass of the loop.
    const FileResponse response = serve_file(
        *web_root, {.method = request.method_string(),
                    .path = path,
                    .range = request[http::field::range],
                    .conditions = {.if_unmodified_since = request[http::field::if_unmodified_since],
                                   .if_modified_since = request[http::field::if_modified_since],
                                   .if_range = request[http::field::if_range]}});
    if (logging) {
      log_access({.client = client,
                  .method = request.method_string(),
                  .path = path,
                  .version = request.version() == 10 ? "HTTP/1.0" : "HTTP/1.1",
                  .status = response.status,
                  .referer = request[http::field::referer],
                  .user_agent = request[http::field::user_agent],
                  .elapsed = std::chrono::steady_clock::now() - start});
    }

    // A request body is never read, so a connection that carries one cannot go on.
    const bool keep_alive = request.keep_alive() && parser.is_done();
    // HTTP/1.1 keeps the connection alive by default, so it needs no header. A kept-alive HTTP/1.0
    // connection has to say so explicitly.
    ConnectionHeader connection = ConnectionHeader::None;
    if (!keep_alive)
      connection = ConnectionHeader::Close;
    else if (request.version() == 10)
      connection = ConnectionHeader::KeepAlive;
    const bool with_body = request.method() != http::verb::head;
    if (!co_await send_response(socket, head, response, connection, with_body,
                                deadline.stall_clock())) {
      // Only a write ended by the stall clock is logged; other write failures end the connection
      // silently.
      if (deadline.stalled()) log_stalled_response(client, path);
      break;
    }
    if (!keep_alive) break;
    // Bytes already here are the next request's start.
    deadline.expire_after(received.size() > 0 ? timeouts.head : timeouts.idle);
  }
  boost::system::error_code ignored;
  // Only the sending side is shut here; the socket itself is closed by whatever owns it.
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace lumora::core
