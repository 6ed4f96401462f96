/*
 * Entry point of the greeter: main runs main_task under run_program. main_task installs logging,
 * parses the arguments, exports the session command, optionally starts the launch command as a
 * child, raises the descriptor limit and loads the page text, then serves until run_server hands
 * back its error, after which the process exits with status 1.
 */
#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "args.h"
#include "common/child.h"
#include "common/debug_text.h"
#include "common/descriptor_limit.h"
#include "common/log.h"
#include "common/os_error.h"
#include "common/runtime.h"
#include "common/utf8.h"
#include "common/whole_file.h"
#include "page.h"
#include "server.h"

namespace asio = boost::asio;

namespace lumora::greet {

namespace {

constexpr std::string_view kTarget = "lumora_greet";

void publish_session_command(const std::optional<std::string>& session_command) {
  if (!session_command) {
    log::info(kTarget, "使用默认会话命令: $SHELL");
    return;
  }
  log::info(kTarget, "设置会话命令: " + *session_command);
  // Overwrites any existing value; the page reads SESSION_COMMAND back on every request through
  // session_command_value, so it has to be set before serving starts.
  if (::setenv("SESSION_COMMAND", session_command->c_str(), 1) != 0) {
    fatal("failed to set environment variable `SESSION_COMMAND` to " +
          debug_quoted(*session_command) + ": " + os_error_text(errno));
  }
}

std::optional<Child> start_launch_command(const std::optional<std::string>& launch_command) {
  if (!launch_command) return std::nullopt;
  log::info(kTarget, "启动子进程: " + *launch_command);
  try {
    return Child::spawn(*launch_command);
  } catch (const std::system_error& error) {
    // A command that cannot be started stops the greeter instead of serving without it.
    fatal("启动子进程失败: " + os_error_debug(error.code().value()));
  }
}

// The page file's text, or the built-in page's sentinel when it cannot be used.
std::string read_page_text(const std::optional<std::string>& page) {
  // A page file whose whole text is exactly the sentinel is likewise served as the built-in page.
  if (!page) return std::string(kBuiltInPageSentinel);
  std::optional<std::string> text;
  try {
    text = read_whole_file(*page);
  } catch (const std::system_error&) {
  }
  if (!text || !is_valid_utf8(*text)) {
    log::error(kTarget, "无法读取自定义HTML文件，使用默认页面");
    return std::string(kBuiltInPageSentinel);
  }
  return std::move(*text);
}

asio::awaitable<void> main_task(int argc, char** argv) {
  log::install();
  const Args args = Args::parse(argc, argv);
  log::info(kTarget, "启动参数: " + args.debug_text());
  publish_session_command(args.session_command);
  // Held, never destroyed, while serving: the child outlives the greeter on every
  // ordinary way out and is killed only when a fatal error unwinds this task.
  const std::optional<Child> launch_child = start_launch_command(args.launch_command);
  raise_descriptor_limit();
  log::info(kTarget, "启动服务器，监听端口: " + std::to_string(args.port));
  std::string page_text = read_page_text(args.page);

  // run_server only returns when binding fails, because its accept loop never ends, so reaching
  // the next line always means the server could not start.
  const IpcError error = co_await run_server(args.port, std::move(page_text));
  log::error(kTarget, std::string("服务器启动失败: ") + error.what());
  ::_exit(1);
}

}  // namespace

}  // namespace lumora::greet

int main(int argc, char** argv) {
  return lumora::run_program([&] { return lumora::greet::main_task(argc, argv); });
}
