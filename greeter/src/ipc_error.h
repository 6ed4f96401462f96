#pragma once

#include <stdexcept>
#include <string>

namespace lumora::greet {

// What writing a request to greetd or reading its response can fail with.
class GreetdCodecError : public std::runtime_error {
 public:
  static GreetdCodecError serialization(const std::string& json_error);
  static GreetdCodecError io(const std::string& io_error);
  static GreetdCodecError eof();

 private:
  using std::runtime_error::runtime_error;
};

// The one error of the greeter's own code; only ever displayed, so it keeps its
// display form: the case's prefix followed by the payload's text.
class IpcError : public std::runtime_error {
 public:
  static IpcError ipc(const GreetdCodecError& error);
  static IpcError connection(const std::string& io_error);
  static IpcError serialization(const std::string& json_error);
  static IpcError protocol(const std::string& text);
  static IpcError ws_send(const std::string& text);

 private:
  using std::runtime_error::runtime_error;
};

}  // namespace lumora::greet
