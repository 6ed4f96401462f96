#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora {

// Ends the program: its message goes to standard error and the status is 101.
// Thrown rather than exiting so that the main task unwinds and kills its child.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fatal(const std::string& message);

// Single-threaded io_contexts, one for every two cores, each run by its own thread, so that
// work placed on one context never contends with the other threads for a queue.
class Runtime {
 public:
  Runtime();
  // The context the main task runs on.
  boost::asio::io_context& context() { return *contexts_.front(); }
  // The contexts in turn, to spread connections over the threads.
  boost::asio::io_context& next_context();

  // Runs `task` to its end on the worker threads; rethrows what it threw.
  void block_on(boost::asio::awaitable<void> task);

 private:
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::atomic<size_t> next_{0};
};

// `next_context()` of the runtime running the program's main task.
boost::asio::io_context& next_worker_context();

// The program entry shared by the servers: builds the runtime, runs the main task,
// and turns a fatal error into its report and status 101. Returns the exit status.
int run_program(const std::function<boost::asio::awaitable<void>()>& main_task);

}  // namespace lumora
