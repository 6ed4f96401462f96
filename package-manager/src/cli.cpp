/*
 * Builds the lumora-pkgr command-line definition and turns a parse result into typed command
 * records. definition assembles the app and repo groups from small helpers for positionals,
 * options and flags, and parse hands that definition to the generic parser. from_matches then
 * walks the two levels of matched subcommands and picks a record by leaf name. The argument ids
 * used when building must match the ids read back in app_from and repo_from, or the value read
 * back quietly becomes empty.
 */
#include "cli.h"

namespace lumora::pkgr {

namespace {

constexpr const char* kDefaultRepo = "~/.local/share/lumora/";

// Designated initializers must follow cli::Arg's member order; members that are not named keep
// their default member values.
cli::Arg positional(std::string id, std::string value_name, std::string help, cli::ValueType type,
                    bool required, std::optional<std::string> default_value = std::nullopt) {
  return {.id = std::move(id),
          .value_name = std::move(value_name),
          .help = std::move(help),
          .default_value = std::move(default_value),
          .type = type,
          .required = required};
}

cli::Arg repo_option() {
  return {.id = "repo",
          .short_name = 'r',
          .long_name = "repo",
          .value_name = "REPO",
          .help = "仓库路径",
          .default_value = kDefaultRepo,
          .type = cli::ValueType::Path};
}

cli::Arg package_option() {
  return {.id = "package",
          .short_name = 'p',
          .long_name = "package",
          .value_name = "PACKAGE",
          .help = "软件包路径",
          .default_value = ".",
          .type = cli::ValueType::Path};
}

// The id doubles as the long option name; repo_from reads these with m.flag, not as values.
cli::Arg flag(std::string id, std::string help) {
  return {.id = id, .long_name = id, .help = std::move(help)};
}

// Shared by every leaf under both groups, so all of them carry the same help_when_empty setting.
cli::Command leaf(std::string name, std::string about, std::vector<cli::Arg> args) {
  return {.name = std::move(name),
          .about = std::move(about),
          .args = std::move(args),
          .help_when_empty = true};
}

constexpr auto kPath = cli::ValueType::Path;
constexpr auto kText = cli::ValueType::Text;

cli::Command app_command() {
  cli::Command app{.name = "app", .about = "应用包管理", .help_when_empty = true};
  app.subcommands = {
      leaf("init", "在指定目录初始化软件包",
           {positional("package_path", "PACKAGE_PATH", "软件包路径", kPath, false, ".")}),
      leaf("new", "创建新的软件包",
           {positional("package_id", "PACKAGE_ID", "软件包ID", kText, true),
            positional("base_dir", "BASE_DIR", "基础目录", kPath, false, ".")}),
      leaf("add", "添加文件或目录到软件包清单",
           {positional("path", "PATH", "要添加的文件或目录路径", kPath, true), package_option()}),
      leaf("remove", "从软件包清单移除文件或目录",
           {positional("path", "PATH", "要移除的文件或目录路径", kPath, true), package_option()}),
  };
  return app;
}

// A missing value becomes the empty string; through path_value it becomes an empty path rather
// than an error.
std::string value(const cli::Matches& matches, std::string_view id) {
  return matches.value(id).value_or("");
}

fs::path path_value(const cli::Matches& matches, std::string_view id) {
  return fs::path(value(matches, id));
}

// Picks the record by leaf name. Any name not matched earlier is treated as remove, so these names
// must stay in step with those declared in app_command.
AppCommands app_from(const cli::Matches& m) {
  const std::string& name = m.name();
  if (name == "init") return {AppCommands::Init{path_value(m, "package_path")}};
  if (name == "new") return {AppCommands::New{value(m, "package_id"), path_value(m, "base_dir")}};
  if (name == "add") return {AppCommands::Add{path_value(m, "path"), path_value(m, "package")}};
  return {AppCommands::Remove{path_value(m, "path"), path_value(m, "package")}};
}

RepoCommands repo_from(const cli::Matches& m) {
  const std::string& name = m.name();
  // Read before the name test; init and new declare no repo option and do not use it.
  fs::path repo = path_value(m, "repo");
  if (name == "init") return {RepoCommands::Init{path_value(m, "repo_path")}};
  if (name == "new") return {RepoCommands::New{value(m, "repo_name"), path_value(m, "base_dir")}};
  if (name == "clean") return {RepoCommands::Clean{repo}};
  if (name == "update") return {RepoCommands::Update{repo, m.flag("local")}};
  if (name == "add") return {RepoCommands::Add{path_value(m, "package_path"), repo}};
  if (name == "install") return {RepoCommands::Install{value(m, "source_package_version"), repo}};
  if (name == "remove") return {RepoCommands::Remove{value(m, "package_version"), repo}};
  if (name == "upgrade") return {RepoCommands::Upgrade{value(m, "package_id"), repo}};
  // Falls through for sync. source_id is kept as an optional, unlike the other values, so an
  // omitted SOURCE_ID stays distinguishable until run_command substitutes "default".
  return {RepoCommands::Sync{m.value("source_id"), m.flag("mirror"), repo}};
}

}  // namespace

// Replaces any existing subcommands of repo with nine leaves. Every leaf that takes the repo
// option gets kDefaultRepo as its default, while init and new take their path positionally.
cli::Command RepoCommands::augment_subcommands(cli::Command repo) {
  repo.subcommands = {
      leaf("init", "在指定目录初始化应用仓库",
           {positional("repo_path", "REPO_PATH", "仓库路径", kPath, true)}),
      leaf("new", "创建新的应用仓库",
           {positional("repo_name", "REPO_NAME", "仓库名称", kText, true),
            positional("base_dir", "BASE_DIR", "基础目录", kPath, false, ".")}),
      leaf("clean", "清理仓库", {repo_option()}),
      leaf("update", "更新仓库索引", {repo_option(), flag("local", "本地更新模式")}),
      leaf("add", "添加软件包到仓库",
           {positional("package_path", "PACKAGE_PATH", "软件包路径", kPath, true), repo_option()}),
      leaf("install", "安装软件包",
           {positional("source_package_version", "SOURCE_PACKAGE_VERSION", "软件源ID:软件包ID:版本",
                       kText, true),
            repo_option()}),
      leaf("remove", "卸载软件包",
           {positional("package_version", "PACKAGE_VERSION", "软件包ID:版本", kText, true),
            repo_option()}),
      leaf("upgrade", "升级软件包",
           {positional("package_id", "PACKAGE_ID", "软件包ID", kText, true), repo_option()}),
      leaf("sync", "同步仓库",
           {positional("source_id", "SOURCE_ID", "软件源ID", kText, false),
            flag("mirror", "镜像同步模式"), repo_option()}),
  };
  return repo;
}

// The repo group starts with no subcommands; augment_subcommands supplies them.
cli::Command Cli::definition() {
  cli::Command repo{.name = "repo", .about = "仓库管理", .help_when_empty = true};
  return {.name = "lumora-pkgr",
          .about = "Lumora 系统的网页应用仓库管理工具",
          .subcommands = {app_command(), RepoCommands::augment_subcommands(std::move(repo))},
          .help_when_empty = true};
}

// Assumes that a group and a leaf were both matched, because the pointers from subcommand are
// dereferenced without a check. Any group other than app is read as repo.
Cli Cli::from_matches(const cli::Matches& matches) {
  const cli::Matches& group = *matches.subcommand();
  const cli::Matches& leaf_matches = *group.subcommand();
  if (group.name() == "app") return {app_from(leaf_matches)};
  return {repo_from(leaf_matches)};
}

Cli Cli::parse(int argc, char** argv) {
  return from_matches(cli::parse_or_exit(definition(), argc, argv));
}

}  // namespace lumora::pkgr
