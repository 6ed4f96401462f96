// Feeds arbitrary bytes to the untyped reader, a record reader and a tagged-union reader;
// whatever parses must write and read back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.h"

namespace {

using namespace lumora::json;

// One field each of a string, a sequence, a map and an optional number, so one input reaches all
// four kinds of field reader.
struct Entry {
  std::string id;
  std::vector<std::string> tags;
  std::map<std::string, std::string> files;
  std::optional<std::uint64_t> size;
};
auto json_record(const Entry*) {
  return record("Entry", field("id", &Entry::id), field("tags", &Entry::tags),
                field("files", &Entry::files), field("size", &Entry::size));
}

struct Request {
  std::string username;
};
struct Done {};
auto json_record(const Request*) {
  return struct_variant("Message::Request", field("username", &Request::username));
}
auto json_record(const Done*) {
  return struct_variant<Done>("Message::Done");
}
struct Message {
  std::variant<Request, Done> body;
};
// The alternative is chosen by the "type" member, REQUEST or DONE, listed in the order of the
// variant's alternatives.
auto json_tagged_union(const Message*) {
  return tagged_union("type", "Message", &Message::body, {"REQUEST", "DONE"});
}

// Catches only json::Error. Any other exception escapes the fuzz target, and the fuzzer reports
// it.
template <class F>
void ignoring_reading_errors(F&& f) {
  try {
    f();
  } catch (const Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ignoring_reading_errors([&] {
    const Value value = parse(text);
    // Whatever parses must read back equal from both layouts. A difference aborts.
    if (!(parse(write_compact(value)) == value) || !(parse(write_pretty(value)) == value)) {
      std::abort();
    }
    // Nested here so that record conversion is tried on every value that parsed, without affecting
    // the round-trip check above.
    ignoring_reading_errors([&] { from_value<Entry>(value); });
  });
  ignoring_reading_errors([&] {
    const Entry entry = read<Entry>(text);
    // A pretty round trip of a record that read must at least keep its id.
    if (read<Entry>(write_pretty(entry)).id != entry.id) std::abort();
  });
  ignoring_reading_errors([&] {
    const Message message = read<Message>(text);
    // A compact round trip of a union must keep the same alternative.
    if (read<Message>(write_compact(message)).body.index() != message.body.index()) std::abort();
  });
  return 0;
}
