#include "http2_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nghttp2/nghttp2.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "access_log.h"
#include "connection_timeouts.h"
#include "request_path.h"
#include "response_headers.h"
#include "socket_writes.h"
#include "stall_clock.h"
#include "static_files.h"

namespace lumora::core {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

using Clock = ConnectionDeadline::Clock;

// The limits this server sets for its peers, whatever the library's defaults are.
constexpr uint32_t kMaxConcurrentStreams = 100;
// Header fields of one request, counted as SETTINGS_MAX_HEADER_LIST_SIZE counts them; as
// much as an HTTP/1.1 request head may hold.
constexpr uint32_t kMaxHeaderListSize = 64 * 1024;
// HPACK's dynamic tables, both ways.
constexpr uint32_t kHeaderTableSize = 4096;
constexpr size_t kMaxSettingsPerFrame = 32;
// SETTINGS and PING acknowledgements a peer may leave unread.
constexpr size_t kMaxQueuedAcks = 1000;
// What each header field adds to the header list's size besides its name and value.
constexpr size_t kHeaderFieldOverhead = 32;
// What waits ahead of a stream that comes while others are sent is the frames taken from the
// session at a time, what the kernel holds unsent and what the peer has not read yet: the
// first two are kept to a few frames each, so that the new stream gets its turn within them.
constexpr size_t kOutputChunk = 32 * 1024;
constexpr int kUnsentLimit = 16 * 1024;
// What one read takes in.
constexpr size_t kReadSize = 16 * 1024;

// One request and its response, alive from its HEADERS frame until the stream closes.
struct Stream {
  std::string method;
  std::string path;
  std::string referer;
  std::string user_agent;
  std::string range;
  std::string if_unmodified_since;
  std::string if_modified_since;
  std::string if_range;
  std::chrono::steady_clock::time_point start;
  size_t header_list_size = 0;
  FileResponse response;
  uint64_t body_sent = 0;
  bool responding = false;  // body bytes are still to go
  // Counted in the stream's body bytes handed to frames, from the response's start.
  ProgressWindow progress;
};

std::string_view view(const uint8_t* bytes, size_t length) {
  return {reinterpret_cast<const char*>(bytes), length};
}

// Trailers and other header blocks carry nothing the response depends on.
bool is_request_headers(const nghttp2_frame* frame) {
  return frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST;
}

// The session and its deadlines: the first request's head is due from the connection's
// opening, each later one from its first frame; a connection with no request coming and
// no response going is idle; a response whose body has moved too little while the peer
// keeps its window closed is stalled.
class Http2Session {
 public:
  Http2Session(std::shared_ptr<const std::string> web_root, std::string client,
               ConnectionDeadline& deadline, Clock::time_point opened)
      : web_root_(std::move(web_root)),
        client_(std::move(client)),
        deadline_(deadline),
        head_since_(opened) {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame_recv);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_stream_close);
    nghttp2_option* option = nullptr;
    nghttp2_option_new(&option);
    nghttp2_option_set_max_deflate_dynamic_table_size(option, kHeaderTableSize);
    nghttp2_option_set_max_settings(option, kMaxSettingsPerFrame);
    nghttp2_option_set_max_outbound_ack(option, kMaxQueuedAcks);
    nghttp2_session_server_new2(&session_, callbacks, this, option);
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(callbacks);
    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxConcurrentStreams},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, kMaxHeaderListSize},
        {NGHTTP2_SETTINGS_HEADER_TABLE_SIZE, kHeaderTableSize},
    };
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
  }
  Http2Session(const Http2Session&) = delete;
  Http2Session& operator=(const Http2Session&) = delete;
  ~Http2Session() { nghttp2_session_del(session_); }

  // Feeds bytes from the client; false when the session cannot go on.
  bool receive(std::string_view bytes) {
    const ssize_t used = nghttp2_session_mem_recv(
        session_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return used >= 0;
  }

  // Frames ready to go out, up to about `limit` bytes; empty when nothing is ready.
  void take_output(std::string& out, size_t limit) {
    out.clear();
    while (out.size() < limit) {
      const uint8_t* data = nullptr;
      const ssize_t length = nghttp2_session_mem_send(session_, &data);
      if (length <= 0) break;
      out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    }
  }

  bool wants_io() const {
    return nghttp2_session_want_read(session_) || nghttp2_session_want_write(session_);
  }
  bool wants_write() const { return nghttp2_session_want_write(session_); }

  // After each turn of reading and writing: with no request head coming and no response
  // going, the connection is idle from the first turn that finds it so.
  void update_idle(Clock::time_point now) {
    if (head_since_ || responding_ > 0) {
      idle_since_.reset();
    } else if (!idle_since_) {
      idle_since_ = now;
      deadline_.wake_by(now + connection_timeouts().idle);
    }
  }

  // Acts on the deadlines passed by `now`: a request head that is late or a connection
  // idle too long ends the session (GOAWAY); a stalled response is given up. Returns when
  // the next deadline passes.
  Clock::time_point enforce_deadlines(Clock::time_point now) {
    const ConnectionTimeouts& timeouts = connection_timeouts();
    Clock::time_point next = Clock::time_point::max();
    for (const std::optional<Clock::time_point>& due :
         {after(head_since_, timeouts.head), after(idle_since_, timeouts.idle)}) {
      if (!due) continue;
      if (now >= *due) {
        nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
        return Clock::time_point::max();
      }
      next = std::min(next, *due);
    }
    for (auto& [id, stream] : streams_) {
      if (!stream->responding) continue;
      if (now >= stream->progress.due(timeouts.write_stall) &&
          !stream->progress.renew(now, stream->body_sent)) {
        if (!window_open(id)) {
          give_up(id, *stream);
          continue;
        }
        // The stream waits its turn behind others, which the connection's stall clock
        // watches as it moves them.
        stream->progress = ProgressWindow(now, stream->body_sent);
      }
      next = std::min(next, stream->progress.due(timeouts.write_stall));
    }
    return next;
  }

  // The connection ends for want of progress: every response under way goes with it.
  void give_up_responses() {
    for (const auto& [id, stream] : streams_) {
      if (stream->responding) log_stalled_response(client_, path_of_target(stream->path));
    }
  }

 private:
  static Stream* stream_of(nghttp2_session* session, int32_t id) {
    return static_cast<Stream*>(nghttp2_session_get_stream_user_data(session, id));
  }

  // Whether the peer lets the stream send: both its window and the connection's are open.
  bool window_open(int32_t id) const {
    return nghttp2_session_get_stream_remote_window_size(session_, id) > 0 &&
           nghttp2_session_get_remote_window_size(session_) > 0;
  }

  // Resets a response that has not moved while the peer kept its window closed, and closes
  // its file.
  void give_up(int32_t id, Stream& stream) {
    log_stalled_response(client_, path_of_target(stream.path));
    finish_body(stream);
    stream.response.file.reset();
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
  }

  static std::optional<Clock::time_point> after(std::optional<Clock::time_point> since,
                                                Clock::duration timeout) {
    if (!since) return std::nullopt;
    return *since + timeout;
  }

  static int on_begin_headers(nghttp2_session* session, const nghttp2_frame* frame, void* self) {
    if (!is_request_headers(frame)) return 0;
    auto& connection = *static_cast<Http2Session*>(self);
    const auto [entry, _] =
        connection.streams_.emplace(frame->hd.stream_id, std::make_unique<Stream>());
    nghttp2_session_set_stream_user_data(session, frame->hd.stream_id, entry->second.get());
    connection.head_stream_ = frame->hd.stream_id;
    connection.idle_since_.reset();
    if (!connection.head_since_) {
      connection.head_since_ = Clock::now();
      connection.deadline_.wake_by(*connection.head_since_ + connection_timeouts().head);
    }
    return 0;
  }

  // Ends the wait for a request head.
  void head_ended(int32_t id) {
    if (id != head_stream_) return;
    head_stream_ = 0;
    head_since_.reset();
  }

  static int on_header(nghttp2_session* session, const nghttp2_frame* frame,
                       const uint8_t* name_bytes, size_t name_length, const uint8_t* value_bytes,
                       size_t value_length, uint8_t, void*) {
    if (!is_request_headers(frame)) return 0;
    Stream* stream = stream_of(session, frame->hd.stream_id);
    if (!stream) return 0;
    // Past the limit the stream is reset and the rest of its header block ignored.
    stream->header_list_size += name_length + value_length + kHeaderFieldOverhead;
    if (stream->header_list_size > kMaxHeaderListSize) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const std::string_view name = view(name_bytes, name_length);
    const std::string_view value = view(value_bytes, value_length);
    if (name == ":method")
      stream->method = value;
    else if (name == ":path")
      stream->path = value;
    else if (name == "referer")
      stream->referer = value;
    else if (name == "user-agent")
      stream->user_agent = value;
    else if (name == "range")
      stream->range = value;
    else if (name == "if-unmodified-since")
      stream->if_unmodified_since = value;
    else if (name == "if-modified-since")
      stream->if_modified_since = value;
    else if (name == "if-range")
      stream->if_range = value;
    return 0;
  }

  static int on_frame_recv(nghttp2_session* session, const nghttp2_frame* frame, void* self) {
    if (!is_request_headers(frame)) return 0;
    Stream* stream = stream_of(session, frame->hd.stream_id);
    if (!stream) return 0;
    auto& connection = *static_cast<Http2Session*>(self);
    connection.head_ended(frame->hd.stream_id);
    connection.respond(frame->hd.stream_id, *stream);
    return 0;
  }

  static int on_stream_close(nghttp2_session* session, int32_t id, uint32_t, void* self) {
    auto& connection = *static_cast<Http2Session*>(self);
    connection.head_ended(id);
    if (Stream* stream = stream_of(session, id)) connection.finish_body(*stream);
    nghttp2_session_set_stream_user_data(session, id, nullptr);
    connection.streams_.erase(id);
    return 0;
  }

  void finish_body(Stream& stream) {
    if (!std::exchange(stream.responding, false)) return;
    --responding_;
  }

  // Body bytes come from the file with pread(2), or from the fixed text of an error.
  static ssize_t read_body(nghttp2_session* session, int32_t id, uint8_t* buffer, size_t length,
                           uint32_t* flags, nghttp2_data_source*, void* self) {
    Stream* stream = stream_of(session, id);
    if (!stream || !stream->responding) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const FileResponse& response = stream->response;
    const uint64_t left = response.content_length() - stream->body_sent;
    size_t count = static_cast<size_t>(std::min<uint64_t>(length, left));
    if (response.file) {
      const ssize_t got = ::pread(response.file.get(), buffer, count,
                                  static_cast<off_t>(response.body_offset + stream->body_sent));
      // A file that shrank cannot deliver what Content-Length promised.
      if (got <= 0 && count > 0) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
      count = static_cast<size_t>(got);
    } else {
      std::memcpy(buffer, response.text_body.data() + stream->body_sent, count);
    }
    stream->body_sent += count;
    if (stream->body_sent == response.content_length()) {
      *flags |= NGHTTP2_DATA_FLAG_EOF;
      static_cast<Http2Session*>(self)->finish_body(*stream);
    }
    return static_cast<ssize_t>(count);
  }

  void respond(int32_t id, Stream& stream) {
    const bool logging = access_log_enabled();
    if (logging) stream.start = Clock::now();
    const std::string_view path = path_of_target(stream.path);
    stream.response =
        serve_file(*web_root_, {.method = stream.method,
                                .path = path,
                                .range = stream.range,
                                .conditions = {.if_unmodified_since = stream.if_unmodified_since,
                                               .if_modified_since = stream.if_modified_since,
                                               .if_range = stream.if_range}});
    if (logging) {
      log_access({.client = client_,
                  .method = stream.method,
                  .path = path,
                  .version = "HTTP/2.0",
                  .status = stream.response.status,
                  .referer = stream.referer,
                  .user_agent = stream.user_agent,
                  .elapsed = std::chrono::steady_clock::now() - stream.start});
    }

    const ResponseHeaders headers(stream.response);
    const std::string status = std::to_string(stream.response.status);
    std::array<nghttp2_nv, 8> fields;
    size_t count = 0;
    auto add = [&](std::string_view name, std::string_view value) {
      fields[count++] = {reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                         reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(),
                         value.size(), NGHTTP2_NV_FLAG_NONE};
    };
    add(":status", status);
    for (const HeaderField& field : headers.fields()) add(field.name, field.value);

    nghttp2_data_provider body{};
    body.read_callback = read_body;
    // A response to HEAD keeps its content-length but carries no body.
    const bool has_body = stream.response.content_length() > 0 && stream.method != "HEAD";
    nghttp2_submit_response(session_, id, fields.data(), count, has_body ? &body : nullptr);
    if (!has_body) return;
    stream.responding = true;
    stream.progress = ProgressWindow(Clock::now(), stream.body_sent);
    ++responding_;
    deadline_.wake_by(stream.progress.due(connection_timeouts().write_stall));
  }

  nghttp2_session* session_ = nullptr;
  // Owned here, not by nghttp2, which frees its streams without a close callback.
  std::map<int32_t, std::unique_ptr<Stream>> streams_;
  std::shared_ptr<const std::string> web_root_;
  std::string client_;
  ConnectionDeadline& deadline_;
  std::optional<Clock::time_point> head_since_;  // a request head is awaited since then
  int32_t head_stream_ = 0;                      // whose head is coming, 0 before the first
  std::optional<Clock::time_point> idle_since_;
  size_t responding_ = 0;  // streams with body bytes still to go
};

// Frames leave the kernel's buffer before more are written, so that those the session
// makes next follow what the peer asked for meanwhile.
void keep_unsent_small(tcp::socket& socket) {
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentLimit,
               sizeof kUnsentLimit);
}

}  // namespace

asio::awaitable<void> serve_http2(tcp::socket& socket, std::string received,
                                  std::shared_ptr<const std::string> web_root, std::string client,
                                  ConnectionDeadline& deadline, Clock::time_point opened) {
  keep_unsent_small(socket);
  Http2Session session(std::move(web_root), std::move(client), deadline, opened);
  // A wait for the peer's bytes is woken when the deadlines give the session frames to send.
  bool reading = false;
  bool woken = false;
  deadline.hand_to_session([&](Clock::time_point now) {
    const Clock::time_point next = session.enforce_deadlines(now);
    if (reading && session.wants_write()) {
      woken = true;
      boost::system::error_code ignored;
      socket.cancel(ignored);
    }
    return next;
  });

  std::string output;
  size_t written = 0;
  std::vector<char> input(kReadSize);
  // Cleared when the session fails or the peer sends no more: what is to go still goes,
  // a failed session's GOAWAY among it, and then the connection closes.
  bool open = session.receive(received);
  while (true) {
    if (written == output.size()) {
      session.take_output(output, kOutputChunk);
      written = 0;
    }
    if (!output.empty()) {
      const std::optional<size_t> sent = co_await send_some(
          socket, std::string_view(output).substr(written), deadline.stall_clock());
      if (!sent) {
        if (deadline.stalled()) session.give_up_responses();
        co_return;
      }
      written += *sent;
      // What the peer sent meanwhile is taken in between writes, so that a request that
      // comes while a long response is sent is answered between its frames. With nothing
      // more to send, the read below the writes takes it.
      if (!open || (written == output.size() && !session.wants_write())) continue;
      const ssize_t got = ::recv(socket.native_handle(), input.data(), input.size(), 0);
      if (got > 0) {
        open = session.receive({input.data(), static_cast<size_t>(got)});
      } else if (got == 0) {
        open = false;
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        break;
      }
      continue;
    }
    deadline.stall_clock().stop();
    if (!open || !session.wants_io()) break;
    session.update_idle(Clock::now());
    boost::system::error_code error;
    reading = true;
    const size_t got = co_await socket.async_read_some(
        asio::buffer(input), asio::redirect_error(asio::use_awaitable, error));
    reading = false;
    if (error == asio::error::operation_aborted && std::exchange(woken, false)) continue;
    if (error) break;
    open = session.receive({input.data(), got});
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace lumora::core
