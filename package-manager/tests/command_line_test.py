"""The whole command tree of lumora-pkgr: help texts, usage errors, streams and statuses."""

from support.pkgr import PkgrTestCase, main

TOP_HELP = """Lumora 系统的网页应用仓库管理工具

Usage: lumora-pkgr <COMMAND>

Commands:
  app   应用包管理
  repo  仓库管理
  help  Print this message or the help of the given subcommand(s)

Options:
  -h, --help  Print help
"""

APP_HELP = """应用包管理

Usage: lumora-pkgr app <COMMAND>

Commands:
  init    在指定目录初始化软件包
  new     创建新的软件包
  add     添加文件或目录到软件包清单
  remove  从软件包清单移除文件或目录
  help    Print this message or the help of the given subcommand(s)

Options:
  -h, --help  Print help
"""

REPO_HELP = """仓库管理

Usage: lumora-pkgr repo <COMMAND>

Commands:
  init     在指定目录初始化应用仓库
  new      创建新的应用仓库
  clean    清理仓库
  update   更新仓库索引
  add      添加软件包到仓库
  install  安装软件包
  remove   卸载软件包
  upgrade  升级软件包
  sync     同步仓库
  help     Print this message or the help of the given subcommand(s)

Options:
  -h, --help  Print help
"""

INSTALL_HELP = """安装软件包

Usage: lumora-pkgr repo install [OPTIONS] <SOURCE_PACKAGE_VERSION>

Arguments:
  <SOURCE_PACKAGE_VERSION>  软件源ID:软件包ID:版本

Options:
  -r, --repo <REPO>  仓库路径 [default: ~/.local/share/lumora/]
  -h, --help         Print help
"""

SYNC_HELP = """同步仓库

Usage: lumora-pkgr repo sync [OPTIONS] [SOURCE_ID]

Arguments:
  [SOURCE_ID]  软件源ID

Options:
      --mirror       镜像同步模式
  -r, --repo <REPO>  仓库路径 [default: ~/.local/share/lumora/]
  -h, --help         Print help
"""

APP_ADD_HELP = """添加文件或目录到软件包清单

Usage: lumora-pkgr app add [OPTIONS] <PATH>

Arguments:
  <PATH>  要添加的文件或目录路径

Options:
  -p, --package <PACKAGE>  软件包路径 [default: .]
  -h, --help               Print help
"""

APP_NEW_HELP = """创建新的软件包

Usage: lumora-pkgr app new <PACKAGE_ID> [BASE_DIR]

Arguments:
  <PACKAGE_ID>  软件包ID
  [BASE_DIR]    基础目录 [default: .]

Options:
  -h, --help  Print help
"""

UPDATE_HELP = """更新仓库索引

Usage: lumora-pkgr repo update [OPTIONS]

Options:
  -r, --repo <REPO>  仓库路径 [default: ~/.local/share/lumora/]
      --local        本地更新模式
  -h, --help         Print help
"""

LEAVES = {
    ("app", "init"): ("在指定目录初始化软件包", "lumora-pkgr app init [PACKAGE_PATH]"),
    ("app", "new"): ("创建新的软件包", "lumora-pkgr app new <PACKAGE_ID> [BASE_DIR]"),
    ("app", "add"): ("添加文件或目录到软件包清单", "lumora-pkgr app add [OPTIONS] <PATH>"),
    ("app", "remove"): ("从软件包清单移除文件或目录", "lumora-pkgr app remove [OPTIONS] <PATH>"),
    ("repo", "init"): ("在指定目录初始化应用仓库", "lumora-pkgr repo init <REPO_PATH>"),
    ("repo", "new"): ("创建新的应用仓库", "lumora-pkgr repo new <REPO_NAME> [BASE_DIR]"),
    ("repo", "clean"): ("清理仓库", "lumora-pkgr repo clean [OPTIONS]"),
    ("repo", "update"): ("更新仓库索引", "lumora-pkgr repo update [OPTIONS]"),
    ("repo", "add"): ("添加软件包到仓库", "lumora-pkgr repo add [OPTIONS] <PACKAGE_PATH>"),
    ("repo", "install"): ("安装软件包",
                          "lumora-pkgr repo install [OPTIONS] <SOURCE_PACKAGE_VERSION>"),
    ("repo", "remove"): ("卸载软件包", "lumora-pkgr repo remove [OPTIONS] <PACKAGE_VERSION>"),
    ("repo", "upgrade"): ("升级软件包", "lumora-pkgr repo upgrade [OPTIONS] <PACKAGE_ID>"),
    ("repo", "sync"): ("同步仓库", "lumora-pkgr repo sync [OPTIONS] [SOURCE_ID]"),
}


class Help(PkgrTestCase):
    def assert_help(self, args, text, status=0):
        result = self.run_pkgr(*args)
        if status == 0:
            self.assertEqual((result.status, result.out, result.err), (0, text, ""), args)
        else:
            self.assertEqual((result.status, result.out, result.err), (status, "", text), args)

    def test_groups_show_help_when_empty_and_on_request(self):
        for args, text in (((), TOP_HELP), (("app",), APP_HELP), (("repo",), REPO_HELP)):
            self.assert_help(args, text, status=2)
            self.assert_help(args + ("--help",), text)
            self.assert_help(args + ("-h",), text)
        self.assert_help(("help",), TOP_HELP)
        self.assert_help(("repo", "help"), REPO_HELP)

    def test_leaf_help_texts(self):
        for args, text in ((("repo", "install"), INSTALL_HELP), (("repo", "sync"), SYNC_HELP),
                           (("app", "add"), APP_ADD_HELP), (("app", "new"), APP_NEW_HELP),
                           (("repo", "update"), UPDATE_HELP)):
            self.assert_help(args, text, status=2)
            self.assert_help(args + ("--help",), text)
        self.assert_help(("help", "repo", "sync"), SYNC_HELP)
        self.assert_help(("repo", "help", "sync"), SYNC_HELP)

    def test_every_leaf_shows_its_help_when_empty(self):
        for (group, leaf), (about, usage) in LEAVES.items():
            result = self.run_pkgr(group, leaf)
            self.assertEqual((result.status, result.out), (2, ""), leaf)
            self.assertTrue(result.err.startswith(about + "\n\nUsage: " + usage + "\n"), result.err)
            self.assertEqual(self.run_pkgr(group, leaf, "-h").out, result.err)


class UsageErrors(PkgrTestCase):
    def assert_usage_error(self, args, first_line, usage=None):
        result = self.run_pkgr(*args)
        self.assertEqual((result.status, result.out), (2, ""), args)
        self.assertTrue(result.err.startswith("error: " + first_line + "\n"), result.err)
        self.assertTrue(result.err.endswith("For more information, try '--help'.\n"), result.err)
        if usage:
            self.assertIn("\nUsage: " + usage + "\n", result.err)

    def test_unknown_words(self):
        self.assert_usage_error(("-V",), "unexpected argument '-V' found", "lumora-pkgr <COMMAND>")
        self.assert_usage_error(("--version",), "unexpected argument '--version' found")
        self.assert_usage_error(("apps",), "unrecognized subcommand 'apps'")
        self.assert_usage_error(("help", "bogus"), "unrecognized subcommand 'bogus'")
        self.assert_usage_error(("repo", "-r", "x", "install", "a"), "unexpected argument '-r' found",
                                "lumora-pkgr repo <COMMAND>")
        self.assert_usage_error(("repo", "clean", "-p", "x"), "unexpected argument '-p' found")
        self.assert_usage_error(("repo", "upgrade", "a", "b"), "unexpected argument 'b' found")
        self.assert_usage_error(("repo", "remove", "-x"), "unexpected argument '-x' found")

    def test_values_and_repeats(self):
        self.assert_usage_error(("repo", "update", "--local=yes"),
                                "unexpected value 'yes' for '--local' found; no more were expected")
        self.assert_usage_error(("repo", "clean", "-r", "a", "-r", "b"),
                                "the argument '--repo <REPO>' cannot be used multiple times")
        self.assert_usage_error(("repo", "clean", "--repo"),
                                "a value is required for '--repo <REPO>' but none was supplied")
        self.assert_usage_error(("repo", "clean", "-r", ""),
                                "a value is required for '--repo <REPO>' but none was supplied")
        self.assert_usage_error(("repo", "install", "-r", "x"),
                                "the following required arguments were not provided:")
        self.assert_usage_error(("repo", "remove", b"\xff"),
                                "invalid UTF-8 was detected in one or more arguments")
        result = self.run_pkgr("repo", "install", "-r", "x")
        self.assertIn("\n  <SOURCE_PACKAGE_VERSION>\n", result.err)

    def test_accepted_forms_reach_the_operation(self):
        # Status 1 with the opening error shows that the parse succeeded.
        missing = "Error: 仓库目录不存在: %s/none\n" % self.cwd
        for args in (("repo", "install", "-r", self.cwd + "/none", "a"),
                     ("repo", "install", "a", "--repo=" + self.cwd + "/none"),
                     ("repo", "remove", "-r", self.cwd + "/none", "--", "-x"),
                     ("repo", "sync", "--mirror", "-r" + self.cwd + "/none"),
                     ("repo", "sync", "", "-r", self.cwd + "/none")):
            result = self.run_pkgr(*args)
            self.assertEqual((result.status, result.out, result.err), (1, "", missing), args)


if __name__ == "__main__":
    main()
