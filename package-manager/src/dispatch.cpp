/*
 * Runs a parsed command and returns the success message to print. run_command picks the app or the
 * repo group. Each group visits its command variant with one lambda per alternative, and each
 * lambda calls into the app, repository, install, index and sync functions. Every repo command
 * except init and new first opens the repository at its path with RepoManager::open. Errors thrown
 * by the called functions are not caught here, so no message is returned when a step throws.
 */
#include "dispatch.h"

#include "app.h"
#include "clean.h"
#include "install.h"
#include "local_index.h"
#include "package_ref.h"
#include "package_store.h"
#include "path.h"
#include "repo.h"
#include "source_update.h"

namespace lumora::pkgr {

namespace {

// Merges the lambdas into one overload set; C++20 aggregate deduction lets Overloaded{...} be
// written without template arguments.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

std::string run_app(const AppCommands& app) {
  // std::visit requires every lambda to return the same type; concatenating with display already
  // yields std::string.
  return std::visit(Overloaded{
                        [](const AppCommands::Init& c) {
                          app::init(c.package_path);
                          return "已成功在 " + display(c.package_path) + " 初始化应用包";
                        },
                        [](const AppCommands::New& c) {
                          return "已成功创建新应用包: " +
                                 display(app::new_package(c.package_id, c.base_dir));
                        },
                        [](const AppCommands::Add& c) {
                          app::add_file(c.path, c.package);
                          return "已成功添加 " + display(c.path) + " 到软件包清单";
                        },
                        [](const AppCommands::Remove& c) {
                          app::remove_file(c.path, c.package);
                          return "已成功从软件包清单移除 " + display(c.path);
                        },
                    },
                    app.command);
}

std::string run_repo(const RepoCommands& repo) {
  return std::visit(Overloaded{
                        [](const RepoCommands::Init& c) {
                          RepoManager::init(c.repo_path);
                          return "已成功在 " + display(c.repo_path) + " 初始化应用仓库";
                        },
                        [](const RepoCommands::New& c) {
                          RepoManager::create(c.repo_name, c.base_dir);
                          // Wrapped in std::string so that this lambda returns the same type as
                          // the others; a bare literal would deduce const char*.
                          return std::string("已成功创建新应用仓库");
                        },
                        [](const RepoCommands::Clean& c) {
                          clean(RepoManager::open(c.repo));
                          return "已成功清理仓库 " + display(c.repo);
                        },
                        [](const RepoCommands::Update& c) {
                          RepoManager repo = RepoManager::open(c.repo);
                          // Both branches must return std::string so that the lambda's single
                          // return type can be deduced.
                          if (c.local) {
                            update_local_index(repo);
                            return std::string("已成功更新本地索引");
                          }
                          update_source_index(repo);
                          return std::string("已成功更新源索引");
                        },
                        [](const RepoCommands::Add& c) {
                          add_package(RepoManager::open(c.repo), c.package_path);
                          return std::string("已成功添加软件包到仓库");
                        },
                        [](const RepoCommands::Install& c) {
                          RepoManager repo = RepoManager::open(c.repo);
                          install_package(repo, parse_install_ref(c.source_package_version));
                          return "已成功安装软件包 " + c.source_package_version;
                        },
                        [](const RepoCommands::Remove& c) {
                          // The reference is parsed before the repository is opened, so a
                          // malformed reference is refused without touching the repository;
                          // install, by contrast, opens the repository first.
                          RemoveRef ref = parse_remove_ref(c.package_version);
                          remove_package(RepoManager::open(c.repo), ref.id, ref.version);
                          return "已成功卸载软件包 " + ref.id;
                        },
                        [](const RepoCommands::Upgrade& c) {
                          upgrade_package(RepoManager::open(c.repo), c.package_id);
                          return "已成功升级软件包 " + c.package_id;
                        },
                        [](const RepoCommands::Sync& c) {
                          sync_repository(RepoManager::open(c.repo),
                                          c.source_id.value_or("default"), c.mirror);
                          return std::string("已成功同步仓库");
                        },
                    },
                    repo.command);
}

}  // namespace

std::string run_command(const Cli& cli) {
  return std::visit(Overloaded{[](const AppCommands& app) { return run_app(app); },
                               [](const RepoCommands& repo) { return run_repo(repo); }},
                    cli.command);
}

}  // namespace lumora::pkgr
