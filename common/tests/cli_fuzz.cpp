// Arbitrary command lines (words separated by NUL bytes) against a tree shaped like lumora-pkgr's,
// with a numeric option and a repeatable positional added.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/cli.h"

namespace {

using lumora::cli::Arg;
using lumora::cli::Command;
using lumora::cli::ValueType;

// Builds three levels: two groups under the top, each holding leaves. app has new (a required id
// and a path with a default) and add (an id, a u16 port defaulting to 12800 and a repeatable
// rest). repo has update (a path option and a long-only argument). An accepted line must therefore
// name a group and then a leaf.
Command fuzz_command() {
  const Arg repo{.id = "repo",
                 .short_name = 'r',
                 .long_name = "repo",
                 .value_name = "REPO",
                 .help = "仓库路径",
                 .default_value = "~/.local/share/lumora/",
                 .type = ValueType::Path};
  const Arg port{.id = "port",
                 .short_name = 'p',
                 .long_name = "port",
                 .value_name = "PORT",
                 .help = "端口",
                 .default_value = "12800",
                 .type = ValueType::U16};
  const Arg local{.id = "local", .long_name = "local", .help = "本地更新模式"};
  const Arg id{.id = "id", .value_name = "ID", .help = "ID", .required = true};
  const Arg base{.id = "base",
                 .value_name = "BASE",
                 .help = "基础目录",
                 .default_value = ".",
                 .type = ValueType::Path};
  const Arg rest{.id = "rest", .value_name = "REST", .help = "其余", .repeatable = true};
  return Command{
      .name = "lumora-pkgr",
      .about = "工具",
      .version = "1.0",
      .subcommands = {Command{.name = "app",
                              .about = "应用包管理",
                              .subcommands = {Command{.name = "new",
                                                      .about = "创建",
                                                      .args = {id, base},
                                                      .help_when_empty = true},
                                              Command{.name = "add",
                                                      .about = "添加",
                                                      .args = {id, port, rest}}},
                              .help_when_empty = true},
                      Command{.name = "repo",
                              .about = "仓库管理",
                              .subcommands = {Command{.name = "update",
                                                      .about = "更新",
                                                      .args = {repo, local},
                                                      .help_when_empty = true}}}},
      .help_when_empty = true,
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once and reused for every input, since the definition does not depend on the input.
  static const Command command = fuzz_command();
  std::vector<std::string> words;
  std::string word;
  // Each NUL byte ends a word, so n NULs give n + 1 words. Adjacent NULs, or NULs at either end,
  // give empty words, and empty input gives one empty word.
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  // The last word is pushed even when empty, so an input that ends in NUL still yields a trailing
  // empty word.
  words.push_back(word);

  // Both booleans come from the input size, so every combination gets fuzzed: size 6 gives {true,
  // true}, size 3 gives {false, true}, size 2 gives {true, false}.
  const auto outcome = lumora::cli::parse(command, words, {size % 2 == 0, size % 3 == 0});
  if (const auto* exit = std::get_if<lumora::cli::Exit>(&outcome)) {
    // Any exit must carry status 0 or 2 and text ending in a newline. Anything else aborts, which
    // the fuzzer records as a crash.
    if (exit->status != 0 && exit->status != 2) std::abort();
    if (exit->text.empty() || exit->text.back() != '\n') std::abort();
  } else {
    const auto& top = std::get<lumora::cli::Matches>(outcome);
    // Every accepted command line reaches a leaf, whose defaults and numbers can be read.
    const auto* group = top.subcommand();
    if (group == nullptr || group->subcommand() == nullptr) std::abort();
    const auto* leaf = group->subcommand();
    // The port was accepted as a u16 or left at its default, so reading it must not fail.
    if (leaf->name() == "add") (void)leaf->u16("port");
    // base has a default, so an accepted new must always hold a value for it.
    if (leaf->name() == "new" && !leaf->value("base")) std::abort();
  }
  return 0;
}
