#include "net.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "ascii_text.h"
#include "ca_certificates.h"
#include "charset.h"
#include "common/json_error.h"
#include "error.h"
#include "fsxg.h"
#include "path.h"
#include "proxy.h"
#include "written_file_hash.h"

namespace lumora::pkgr {

namespace {

std::string status_text(long code) {
  static constexpr std::pair<long, const char*> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (auto [known, reason] : kReasons) {
    if (known == code) return std::to_string(code) + " " + reason;
  }
  return std::to_string(code) + " <unknown status code>";
}

// Fewer, larger writes to the staged file: a large body arrives about a fifth faster.
constexpr long kReceiveBufferSize = 1024 * 1024;

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// What one GET brought back. `final_head` says whether the head of the response that
// ends the redirect chain arrived; only then do `status` and `content_type` hold.
struct Response {
  CURLcode result = CURLE_OK;
  bool final_head = false;
  long status = 0;
  std::optional<std::string> content_type;
  bool location = false;
  curl_off_t content_length = -1;
  uint64_t body_bytes = 0;

  bool succeeded() const { return final_head && status >= 200 && status <= 299; }
};

// Takes the body of a successful response as it arrives.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void receive(std::string_view chunk) = 0;
};

// One GET in progress: the callbacks' shared state.
struct Transfer {
  CURL* easy;
  const std::string& url;
  std::optional<uint64_t> body_limit;
  BodySink& sink;
  Response response;
  // Why the callbacks stopped the transfer: a sink's failure or a body past its limit. It
  // cannot cross libcurl's C frames, so it waits here.
  std::exception_ptr failure;

  bool beyond_limit(uint64_t length) const { return body_limit && length > *body_limit; }

  void refuse_body() {
    failure = std::make_exception_ptr(
        Error("文档超过 " + std::to_string(*body_limit >> 20) + " MiB 的大小上限: " + url));
  }
};

// Returning less than it was given stops the transfer: a successful response whose announced
// length is past the limit is refused before its body is read.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  auto& response = transfer.response;
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response in the chain (after a redirect or an interim 1xx) starts over.
    size_t space = line.find(' ');
    response.status = space == std::string_view::npos ? 0 : std::atol(line.data() + space + 1);
    response.final_head = false;
    response.content_type.reset();
    response.location = false;
  } else if (starts_with_ignoring_case(line, "content-type:")) {
    response.content_type = std::string(trim_ascii_whitespace(line.substr(13)));
  } else if (starts_with_ignoring_case(line, "location:")) {
    response.location = true;
  } else if (trim_ascii_whitespace(line).empty()) {
    bool redirect = response.status >= 300 && response.status < 400 && response.location;
    response.final_head = response.status >= 200 && !redirect;
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (response.succeeded() && announced > 0 &&
        transfer.beyond_limit(static_cast<uint64_t>(announced))) {
      transfer.refuse_body();
      return 0;
    }
  }
  return size * count;
}

// Returning less than it was given stops the transfer: the body of a failed response is not
// read, and a body past the limit or a sink's failure ends it at once.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  auto& response = transfer.response;
  if (!response.succeeded()) return 0;
  std::string_view chunk(data, size * count);
  if (transfer.beyond_limit(response.body_bytes + chunk.size())) {
    transfer.refuse_body();
    return 0;
  }
  response.body_bytes += chunk.size();
  try {
    transfer.sink.receive(chunk);
  } catch (...) {
    transfer.failure = std::current_exception();
    return 0;
  }
  return chunk.size();
}

// The client's error: the stage at which the transfer for `url` failed, and why.
std::string client_failure(const std::string& url, bool final_head, std::string_view detail) {
  return std::string(final_head ? "error reading response body for url ("
                                : "error sending request for url (") +
         url + "): " + std::string(detail);
}

// Why libcurl failed a transfer. Where HTTPS alone is allowed and a redirect leads elsewhere,
// its own words say only that the scheme is "not supported or disabled": say why, and where
// the redirect led.
std::string failure_detail(CURL* easy, Transport transport, CURLcode result,
                           const char* error_buffer) {
  if (transport == Transport::HttpsOnly && result == CURLE_UNSUPPORTED_PROTOCOL) {
    long redirects = 0;
    char* target = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &target);
    if (redirects > 0 && target != nullptr) {
      return std::string("源配置要求使用HTTPS，但重定向的地址不是HTTPS: ") + target;
    }
  }
  return error_buffer[0] ? error_buffer : curl_easy_strerror(result);
}

// Both settings hold a transfer, and every redirect it follows, to `transport`'s schemes. A
// libcurl that did not take one would allow every scheme it knows: the transfer stops here.
void restrict_protocols(CURL* easy, Transport transport, const std::string& url) {
  const char* protocols = transport == Transport::HttpsOnly ? "https" : "http,https";
  for (CURLoption option : {CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR}) {
    CURLcode refused = curl_easy_setopt(easy, option, protocols);
    if (refused != CURLE_OK) {
      throw Error(client_failure(
          url, false, std::string("无法限制可用的协议: ") + curl_easy_strerror(refused)));
    }
  }
}

void initialise_curl_once() {
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
}

// One GET on a handle of its own, over `transport` alone; the body of a successful response
// goes to `sink` as it arrives. Throws the client's error, "HTTP请求失败: …" for a status
// outside 2xx, the refusal of a body past `body_limit`, or what the sink threw.
Response get(const std::string& url, BodySink& sink, Transport transport,
             std::optional<uint64_t> body_limit) {
  initialise_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> address(curl_url(), curl_url_cleanup);
  if (!handle || !address) throw Error(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  // Spaces and non-ASCII characters in a file key are sent percent-encoded.
  CURLUcode parsed =
      curl_url_set(address.get(), CURLUPART_URL, url.c_str(), CURLU_ALLOW_SPACE | CURLU_URLENCODE);
  if (parsed != CURLUE_OK) {
    throw Error("builder error for url (" + url + "): " + curl_url_strerror(parsed));
  }

  char error_buffer[CURL_ERROR_SIZE] = "";
  CURL* easy = handle.get();
  Transfer transfer{easy, url, body_limit, sink, {}, nullptr};
  Response& response = transfer.response;
  curl_easy_setopt(easy, CURLOPT_CURLU, address.get());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A redirect may not lead where the first request could not go.
  restrict_protocols(easy, transport, url);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 30000L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  const CaCertificates& certificates = ca_certificates();
  if (certificates.file) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, certificates.file->c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, certificates.file->c_str());
  }
  if (certificates.directory) {
    curl_easy_setopt(easy, CURLOPT_CAPATH, certificates.directory->c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, certificates.directory->c_str());
  }
  // The proxy is chosen here; "" turns libcurl's own reading of the environment off.
  std::optional<std::string> proxy = proxy_for_url(read_proxy_environment(std::getenv), url);
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);

  response.result = curl_easy_perform(easy);
  curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &response.content_length);
  auto client_error = [&] {
    return Error(client_failure(url, response.final_head,
                                failure_detail(easy, transport, response.result, error_buffer)));
  };
  if (!response.final_head) throw client_error();
  if (!response.succeeded()) throw Error("HTTP请求失败: " + status_text(response.status));
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  if (response.result != CURLE_OK) throw client_error();
  return response;
}

// The parent directory of a path, by its components; nothing for "" and "/".
std::optional<std::filesystem::path> parent_directory(const std::string& path) {
  std::vector<std::string> components = path_components(path);
  if (components.empty() || components.back() == "/") return std::nullopt;
  std::filesystem::path parent;
  for (size_t i = 0; i + 1 < components.size(); ++i) parent /= components[i];
  return parent;
}

class TextSink : public BodySink {
 public:
  void receive(std::string_view chunk) override { text.append(chunk); }
  std::string text;
};

// The body goes to a staged file beside `path`, made when the first byte arrives, so that a
// failed request creates nothing; its digest is computed on the way.
class StagedFileSink : public BodySink {
 public:
  StagedFileSink(const std::string& path, StagedFile::Naming naming)
      : path_(path), naming_(naming) {}

  void receive(std::string_view chunk) override {
    if (!file_) open();
    file_->write(chunk);
    hash_->appended(chunk);
  }

  // The staged file, its hashing perhaps still under way; an empty body makes an empty file.
  Download finish() {
    if (!file_) open();
    return Download(std::move(*file_), std::move(hash_));
  }

 private:
  void open() {
    std::optional<std::filesystem::path> parent = parent_directory(path_);
    if (!parent) throw Error("无法获取父目录");
    fsxg::make_directories(*parent);
    file_.emplace(path_, naming_);
    hash_ = std::make_unique<WrittenFileHash>(file_->fd());
  }

  std::string path_;
  StagedFile::Naming naming_;
  std::optional<StagedFile> file_;
  std::unique_ptr<WrittenFileHash> hash_;  // reads file_, so it goes first
};

// A JSON document's body as it came and as text.
struct DocumentBody {
  std::string bytes;
  std::string text;
};

DocumentBody fetch_body(const std::string& url, Transport transport) {
  TextSink body;
  Response response = get(url, body, transport, kDocumentLimit);
  std::string text = decode_text(body.text, response.content_type);
  return {std::move(body.text), std::move(text)};
}

json::Value parse_document(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::Error& error) {
    throw Error(error.what());
  }
}

// "\r下载进度: 100%" and two line feeds, when the response announced its length.
void show_progress(const Response& response) {
  if (response.content_length <= 0) return;
  double share =
      static_cast<double>(response.body_bytes) / static_cast<double>(response.content_length);
  long percent = std::clamp<long>(static_cast<long>(std::trunc(share * 100)), 0, 255);
  std::string text = "\r下载进度: " + std::to_string(percent) + "%\n\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

FetchedDocument fetch_document(const std::string& url, Transport transport) {
  DocumentBody body = fetch_body(url, transport);
  json::Value value = parse_document(body.text);
  return {std::move(body.bytes), std::move(value)};
}

json::Value fetch_index(const std::string& url, Transport transport) {
  // The body as it came is let go before the value is built beside the text.
  std::string text = fetch_body(url, transport).text;
  return parse_document(text);
}

std::string download_document(const std::string& url, Transport transport) {
  TextSink body;
  show_progress(get(url, body, transport, kDocumentLimit));
  return std::move(body.text);
}

Download download_file(const std::string& url, const std::string& path, StagedFile::Naming naming,
                       Transport transport, std::optional<uint64_t> body_limit) {
  StagedFileSink sink(path, naming);
  Response response = get(url, sink, transport, body_limit);
  Download download = sink.finish();
  show_progress(response);
  return download;
}

}  // namespace lumora::pkgr
