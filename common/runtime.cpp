#include "runtime.h"

#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <csignal>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "output.h"
#include "unique_fd.h"

namespace lumora {

namespace asio = boost::asio;

namespace {

// Half as many as cores: the servers share the machine with the browser they serve, and
// with a thread on every core the threads of both wait for each other's CPUs under load,
// which sets the tail latency (1 KiB requests from a client on the same 8 cores: p99
// 4.7 ms with 8 threads, 0.3 ms with 4, at the same throughput as nginx).
// Each holds three descriptors for its reactor: under a low descriptor limit fewer threads
// leave the descriptors to connections.
unsigned worker_count() {
  constexpr rlim_t kDescriptorsPerWorker = 48;
  rlimit limit{};
  rlim_t affordable = RLIM_INFINITY;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    affordable = limit.rlim_cur / kDescriptorsPerWorker;
  const rlim_t half_the_cores = std::thread::hardware_concurrency() / 2;
  return static_cast<unsigned>(std::max<rlim_t>(1, std::min(half_the_cores, affordable)));
}

Runtime* running_runtime = nullptr;

}  // namespace

void fatal(const std::string& message) {
  throw FatalError(message);
}

WorkerPlacement::WorkerPlacement(asio::io_context& context, std::atomic<size_t>& connections)
    : context_(&context), connections_(&connections) {
  connections_->fetch_add(1, std::memory_order_relaxed);
}

WorkerPlacement::WorkerPlacement(WorkerPlacement&& other) noexcept
    : context_(other.context_), connections_(std::exchange(other.connections_, nullptr)) {}

WorkerPlacement::~WorkerPlacement() {
  if (connections_) connections_->fetch_sub(1, std::memory_order_relaxed);
}

asio::ip::tcp::socket WorkerPlacement::adopt(asio::ip::tcp::socket socket) const {
  if (&socket.get_executor().context() == context_) return socket;
  asio::ip::tcp::socket moved(*context_);
  boost::system::error_code error;
  const auto protocol = socket.local_endpoint(error).protocol();
  if (error) return moved;
  UniqueFd handle(socket.release(error));
  if (error) return moved;
  moved.assign(protocol, handle.get(), error);
  if (!error) handle.release();
  return moved;
}

Runtime::Runtime() : connections_(worker_count()) {
  for (size_t i = 0; i < connections_.size(); ++i) {
    contexts_.push_back(std::make_unique<asio::io_context>(1));
    // Sets up the context's reactor now rather than with its first connection, when the
    // descriptors it needs may be taken.
    asio::ip::tcp::socket(*contexts_.back());
  }
}

WorkerPlacement Runtime::place_connection() {
  size_t fewest = 0;
  for (size_t i = 1; i < connections_.size(); ++i) {
    if (connections_[i].load(std::memory_order_relaxed) <
        connections_[fewest].load(std::memory_order_relaxed))
      fewest = i;
  }
  return WorkerPlacement(*contexts_[fewest], connections_[fewest]);
}

void Runtime::block_on(asio::awaitable<void> task) {
  std::exception_ptr failure;
  // A context without work yet must keep its thread until the main task ends.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  for (const auto& context : contexts_) keep_running.push_back(asio::make_work_guard(*context));
  asio::co_spawn(context(), std::move(task), [&](std::exception_ptr error) {
    failure = error;
    for (const auto& context : contexts_) context->stop();
  });
  running_runtime = this;
  std::vector<std::thread> workers;
  for (size_t i = 1; i < contexts_.size(); ++i)
    workers.emplace_back([&context = *contexts_[i]] { context.run(); });
  context().run();
  for (std::thread& worker : workers) worker.join();
  running_runtime = nullptr;
  if (failure) std::rethrow_exception(failure);
}

WorkerPlacement place_connection() {
  return running_runtime->place_connection();
}

int run_program(const std::function<asio::awaitable<void>()>& main_task) {
  // A peer that closes its socket must not end a server.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    std::unique_ptr<Runtime> runtime;
    try {
      runtime = std::make_unique<Runtime>();
    } catch (const std::exception& error) {
      fatal(std::string("Failed building the Runtime: ") + error.what());
    }
    runtime->block_on(main_task());
    return 0;
  } catch (const FatalError& error) {
    write_best_effort(STDERR_FILENO, std::string(error.what()) + "\n");
    return 101;
  }
}

}  // namespace lumora
