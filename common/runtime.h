#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <exception>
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

// A connection's place on a worker thread: the thread's context, which counts the
// connection for as long as the placement lives.
class WorkerPlacement {
 public:
  WorkerPlacement(boost::asio::io_context& context, std::atomic<size_t>& connections);
  WorkerPlacement(WorkerPlacement&& other) noexcept;
  WorkerPlacement& operator=(WorkerPlacement&&) = delete;
  ~WorkerPlacement();

  boost::asio::io_context& context() const { return *context_; }
  // The accepted socket on this placement's context; closed if it could not be moved there.
  boost::asio::ip::tcp::socket adopt(boost::asio::ip::tcp::socket socket) const;

 private:
  boost::asio::io_context* context_;
  std::atomic<size_t>* connections_;  // null once moved from
};

// Single-threaded io_contexts, one for every two cores, each run by its own thread, so that
// work placed on one context never contends with the other threads for a queue.
class Runtime {
 public:
  Runtime();
  // The context the main task runs on.
  boost::asio::io_context& context() { return *contexts_.front(); }
  // The context with the fewest connections, the main task's first among equals: a lone
  // connection stays on the thread that accepted it (one connection carried 4 % more than
  // when handed to another thread in turn), and many spread over the threads.
  WorkerPlacement place_connection();

  // Runs `task` to its end on the worker threads; rethrows what it threw.
  void block_on(boost::asio::awaitable<void> task);

 private:
  // Outlives the contexts, whose pending handlers may hold placements.
  std::vector<std::atomic<size_t>> connections_;
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
};

// `place_connection()` of the runtime running the program's main task.
WorkerPlacement place_connection();

// Hands an accepted connection to a worker thread and runs `serve(socket)` there, the
// connection counted on that thread until the task ends. An exception that ends the task goes
// to `on_failure`, when one is given, and is dropped otherwise.
template <typename Serve>
void serve_on_worker(boost::asio::ip::tcp::socket accepted, Serve&& serve,
                     std::function<void(std::exception_ptr)> on_failure = {}) {
  WorkerPlacement worker = place_connection();
  boost::asio::ip::tcp::socket socket = worker.adopt(std::move(accepted));
  boost::asio::io_context& context = worker.context();
  boost::asio::co_spawn(
      context, serve(std::move(socket)),
      [worker = std::move(worker), on_failure = std::move(on_failure)](std::exception_ptr failure) {
        if (failure && on_failure) on_failure(std::move(failure));
      });
}

// The program entry shared by the servers: builds the runtime, runs the main task,
// and turns a fatal error into its report and status 101. Returns the exit status.
int run_program(const std::function<boost::asio::awaitable<void>()>& main_task);

}  // namespace lumora
