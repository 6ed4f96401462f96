#include "http2_connection.h"

#include <nghttp2/nghttp2.h>
#include <unistd.h>

#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "access_log.h"
#include "request_path.h"
#include "response_headers.h"
#include "socket_writes.h"
#include "static_files.h"

namespace lumora::core {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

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
  FileResponse response;
  uint64_t body_sent = 0;
};

std::string_view view(const uint8_t* bytes, size_t length) {
  return {reinterpret_cast<const char*>(bytes), length};
}

// Trailers and other header blocks carry nothing the response depends on.
bool is_request_headers(const nghttp2_frame* frame) {
  return frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST;
}

class Http2Session {
 public:
  Http2Session(std::shared_ptr<const std::string> web_root, std::string client)
      : web_root_(std::move(web_root)), client_(std::move(client)) {
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame_recv);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_stream_close);
    nghttp2_session_server_new(&session_, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);
    const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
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

 private:
  static Stream* stream_of(nghttp2_session* session, int32_t id) {
    return static_cast<Stream*>(nghttp2_session_get_stream_user_data(session, id));
  }

  static int on_begin_headers(nghttp2_session* session, const nghttp2_frame* frame, void* self) {
    if (!is_request_headers(frame)) return 0;
    auto& streams = static_cast<Http2Session*>(self)->streams_;
    const auto [entry, _] = streams.emplace(frame->hd.stream_id, std::make_unique<Stream>());
    nghttp2_session_set_stream_user_data(session, frame->hd.stream_id, entry->second.get());
    return 0;
  }

  static int on_header(nghttp2_session* session, const nghttp2_frame* frame,
                       const uint8_t* name_bytes, size_t name_length, const uint8_t* value_bytes,
                       size_t value_length, uint8_t, void*) {
    if (!is_request_headers(frame)) return 0;
    Stream* stream = stream_of(session, frame->hd.stream_id);
    if (!stream) return 0;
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
    static_cast<Http2Session*>(self)->respond(frame->hd.stream_id, *stream);
    return 0;
  }

  static int on_stream_close(nghttp2_session* session, int32_t id, uint32_t, void* self) {
    nghttp2_session_set_stream_user_data(session, id, nullptr);
    static_cast<Http2Session*>(self)->streams_.erase(id);
    return 0;
  }

  // Body bytes come from the file with pread(2), or from the fixed text of an error.
  static ssize_t read_body(nghttp2_session* session, int32_t id, uint8_t* buffer, size_t length,
                           uint32_t* flags, nghttp2_data_source*, void*) {
    Stream* stream = stream_of(session, id);
    if (!stream) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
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
    if (stream->body_sent == response.content_length()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(count);
  }

  void respond(int32_t id, Stream& stream) {
    const bool logging = access_log_enabled();
    if (logging) stream.start = std::chrono::steady_clock::now();
    stream.response = serve_file(
        *web_root_, {stream.method,
                     stream.path,
                     stream.range,
                     {stream.if_unmodified_since, stream.if_modified_since, stream.if_range}});
    if (logging) {
      log_access({client_, stream.method, path_of_target(stream.path), "HTTP/2.0",
                  stream.response.status, stream.referer, stream.user_agent,
                  std::chrono::steady_clock::now() - stream.start});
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
  }

  nghttp2_session* session_ = nullptr;
  // Owned here, not by nghttp2, which frees its streams without a close callback.
  std::map<int32_t, std::unique_ptr<Stream>> streams_;
  std::shared_ptr<const std::string> web_root_;
  std::string client_;
};

}  // namespace

asio::awaitable<void> serve_http2(tcp::socket socket, std::string received,
                                  std::shared_ptr<const std::string> web_root, std::string client) {
  constexpr size_t kWriteChunk = 64 * 1024;
  Http2Session session(std::move(web_root), std::move(client));
  std::string output;
  std::vector<char> input(16 * 1024);
  bool open = session.receive(received);
  // A session that failed still gets its GOAWAY out before the connection closes.
  while (true) {
    session.take_output(output, kWriteChunk);
    while (!output.empty()) {
      if (!co_await send_all(socket, output)) co_return;
      session.take_output(output, kWriteChunk);
    }
    if (!open || !session.wants_io()) break;
    boost::system::error_code error;
    const size_t got = co_await socket.async_read_some(
        asio::buffer(input), asio::redirect_error(asio::use_awaitable, error));
    if (error) break;
    open = session.receive({input.data(), got});
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace lumora::core
