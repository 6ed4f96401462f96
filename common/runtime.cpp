#include "runtime.h"

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <csignal>
#include <exception>
#include <thread>
#include <vector>

#include "output.h"

namespace lumora {

namespace asio = boost::asio;

namespace {

unsigned worker_count() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

void fatal(const std::string& message) { throw FatalError(message); }

Runtime::Runtime() : context_(static_cast<int>(worker_count())) {}

void Runtime::block_on(asio::awaitable<void> task) {
  std::exception_ptr failure;
  asio::co_spawn(context_, std::move(task), [&](std::exception_ptr error) {
    failure = error;
    context_.stop();
  });
  std::vector<std::thread> workers;
  for (unsigned i = 1; i < worker_count(); ++i) workers.emplace_back([this] { context_.run(); });
  context_.run();
  for (std::thread& worker : workers) worker.join();
  if (failure) std::rethrow_exception(failure);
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
