#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <stdexcept>
#include <string>

namespace lumora {

// Ends the program: its message goes to standard error and the status is 101.
// Thrown rather than exiting so that the main task unwinds and kills its child.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fatal(const std::string& message);

// One io_context run on as many threads as the machine has cores.
class Runtime {
 public:
  Runtime();
  boost::asio::io_context& context() { return context_; }

  // Runs `task` to its end on the worker threads; rethrows what it threw.
  void block_on(boost::asio::awaitable<void> task);

 private:
  boost::asio::io_context context_;
};

// The program entry shared by the servers: builds the runtime, runs the main task,
// and turns a fatal error into its report and status 101. Returns the exit status.
int run_program(const std::function<boost::asio::awaitable<void>()>& main_task);

}  // namespace lumora
