#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace lumora {

// "exit status: 3", "signal: 9 (SIGKILL)", "signal: 6 (SIGABRT) (core dumped)".
std::string exit_status_text(int wait_status);

// A child command run as `sh -c TEXT` with the program's streams, environment and
// working directory. Destroying the handle before a wait collected the child sends
// SIGKILL to the child alone and reaps it in the background.
class Child {
 public:
  // Throws std::system_error with the operating system's error.
  static Child spawn(std::string_view command_text);

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  // Blocks until the child has exited and returns its wait status; later calls
  // return the same status at once. Throws std::system_error when waiting fails.
  int wait();

  pid_t pid() const { return pid_; }

 private:
  explicit Child(pid_t pid) : pid_(pid) {}

  pid_t pid_;
  bool kill_on_destroy_ = true;
  int status_ = 0;
};

}  // namespace lumora
