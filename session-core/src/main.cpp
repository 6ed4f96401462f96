/*
 * Program start: main hands main_task to run_program. The task installs logging, parses the
 * arguments and, when a command is given, spawns it as a child. It then raises the descriptor
 * limit and serves on args.prot until start_server's await ends. After that it waits for the child
 * and logs its exit status.
 */
#include <optional>
#include <system_error>

#include "args.h"
#include "common/child.h"
#include "common/descriptor_limit.h"
#include "common/log.h"
#include "common/os_error.h"
#include "common/runtime.h"
#include "server.h"

namespace lumora::core {

namespace {

constexpr const char* kTarget = "lumora_core";

boost::asio::awaitable<void> main_task(int argc, char** argv) {
  log::install();
  const Args args = Args::parse(argc, argv);
  log::info(kTarget, "启动参数: " + render(args));

  std::optional<Child> child;
  if (args.command) {
    log::info(kTarget, "启动子进程: " + *args.command);
    try {
      // A child that cannot start ends the program through fatal. An error while waiting for it
      // later is only logged.
      child.emplace(Child::spawn(*args.command));
    } catch (const std::system_error& error) {
      fatal("启动子进程失败: " + os_error_debug(error.code().value()));
    }
  }
  // After the child started, which keeps the limit the session was given.
  raise_descriptor_limit();

  log::info(kTarget, "启动服务器，监听端口: " + std::to_string(args.prot));
  // The child is waited on only after this await returns.
  co_await start_server(args.prot);

  if (child) {
    try {
      log::info(kTarget, "子进程已退出，状态码: " + exit_status_text(child->wait()));
    } catch (const std::system_error& error) {
      log::error(kTarget, "等待子进程时出错: " + os_error_text(error.code().value()));
    }
  }
}

}  // namespace

}  // namespace lumora::core

int main(int argc, char** argv) {
  return lumora::run_program([&] { return lumora::core::main_task(argc, argv); });
}
