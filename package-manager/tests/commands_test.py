"""The app and local repo commands of lumora-pkgr, run as a process: output, status, files."""

import hashlib
import json
import os
import stat

from support.file_tree import contents_below
from support.pkgr import PkgrTestCase, main


def pretty(value):
    return json.dumps(value, indent=2, ensure_ascii=False)


def default_manifest(name):
    return {"name": name, "id": name, "version": "0.0.0",
            "description": "A Lumora web application", "icon": "", "author": "Unknown",
            "type": "webapp", "category": "utility", "permissions": [], "entry": "index.html",
            "all_files": {}}


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class AppCommands(PkgrTestCase):
    def test_new_writes_manifest_and_gitignore(self):
        self.assert_success(self.run_pkgr("app", "new", "demo"), "已成功创建新应用包: ./demo")
        self.assertEqual(self.read("demo", "metadata.json"), pretty(default_manifest("demo")))
        self.assertEqual(self.read("demo", ".gitignore"), "/target/")
        self.assert_success(self.run_pkgr("app", "init", "."), "已成功在 . 初始化应用包")
        self.assertEqual(self.read("metadata.json"), pretty(default_manifest("")))

    def test_add_and_remove_keep_the_manifest_in_step(self):
        self.run_pkgr("app", "new", "demo")
        self.write("demo/index.html", "<h1>hi</h1>")
        self.write("demo/js/app.js", "console.log(1)")
        self.write("demo/js/metadata.json", "{}")
        self.assert_success(self.run_pkgr("app", "add", ".", cwd=self.path("demo")),
                            "已成功添加 . 到软件包清单")
        # The package's own manifest is never listed; a file of that name deeper down is.
        manifest = default_manifest("demo")
        manifest["all_files"] = {
            ".gitignore": sha256(self.path("demo", ".gitignore")),
            "index.html": sha256(self.path("demo", "index.html")),
            "js/app.js": sha256(self.path("demo", "js", "app.js")),
            "js/metadata.json": sha256(self.path("demo", "js", "metadata.json")),
        }
        self.assertEqual(self.read("demo", "metadata.json"), pretty(manifest))

        # A manifest made elsewhere that lists itself loses the entry; naming it adds nothing.
        stale = dict(manifest, all_files=dict(manifest["all_files"], **{"metadata.json": "0" * 64}))
        self.write("demo/metadata.json", pretty(stale))
        self.assert_success(self.run_pkgr("app", "add", "demo/metadata.json", "-p", "demo"),
                            "已成功添加 demo/metadata.json 到软件包清单")
        self.assertEqual(self.read("demo", "metadata.json"), pretty(manifest))

        self.assert_success(self.run_pkgr("app", "remove", "demo/js", "-p", "demo"),
                            "已成功从软件包清单移除 demo/js")
        del manifest["all_files"]["js/app.js"]
        del manifest["all_files"]["js/metadata.json"]
        self.assertEqual(self.read("demo", "metadata.json"), pretty(manifest))

    def test_failures_print_the_chain_and_leave_files(self):
        self.assert_failure(
            self.run_pkgr("app", "add", "missing"),
            "Error: 无法解析路径: missing\n\nCaused by:\n    No such file or directory (os error 2)\n")
        self.write("file", "")
        self.assert_failure(
            self.run_pkgr("app", "new", "x", "file"),
            "Error: 无法初始化新应用包: x\n\nCaused by:\n    0: 无法创建包目录: file/x\n"
            "    1: 无法创建目录: file/x\n    2: Not a directory (os error 20)\n")
        self.run_pkgr("app", "new", "demo")
        self.write("demo/metadata.json", '{"name": null}')
        self.assert_failure(
            self.run_pkgr("app", "add", "demo/.gitignore", "--package", "demo"),
            "Error: 无法解析元数据 JSON\n\nCaused by:\n"
            "    invalid type: null, expected a string at line 1 column 13\n")
        self.assertEqual(self.read("demo", "metadata.json"), '{"name": null}')

    def test_path_arguments_may_be_any_bytes(self):
        result = self.run_pkgr("app", "init", b"caf\xe9")
        self.assert_success(result, "已成功在 caf\ufffd 初始化应用包")
        self.assertTrue(os.path.isdir(os.path.join(self.cwd.encode(), b"caf\xe9")))


class RepoCommands(PkgrTestCase):
    def make_package(self, name="demo", version=None):
        self.run_pkgr("app", "new", name)
        self.write(name + "/index.html", "<p>" + name + "</p>")
        if version:
            manifest = json.loads(self.read(name, "metadata.json"))
            manifest["version"] = version
            self.write(name + "/metadata.json", pretty(manifest))
        result = self.run_pkgr("app", "add", os.path.join(name, "index.html"), "-p", name)
        self.assertEqual(result.status, 0, result.err)

    def test_init_writes_config_and_index(self):
        self.assert_success(self.run_pkgr("repo", "init", "r"), "已成功在 r 初始化应用仓库")
        config = self.path("r", "config.toml")
        self.assertEqual(self.read("r", "config.toml"),
                         'cache_dir = "%s/lumora-pkgr/cache"\nsource = []\n' % self.cache)
        self.assertEqual(stat.S_IMODE(os.stat(config).st_mode), 0o600)
        self.assertEqual(self.read("r", "index.json"), '{\n  "packages": [],\n  "source": []\n}')
        self.assertTrue(os.path.isdir(self.path("r", "packages")))
        self.assert_success(self.run_pkgr("repo", "new", "named", "base"), "已成功创建新应用仓库")
        self.assertTrue(os.path.isfile(self.path("base", "named", "config.toml")))

    def test_add_update_remove_round_trip(self):
        self.run_pkgr("repo", "init", "r")
        self.make_package("demo", "1.0")
        self.assert_success(self.run_pkgr("repo", "add", "demo", "-r", "r"), "已成功添加软件包到仓库")
        self.make_package("demo", "2.0")
        self.assert_success(self.run_pkgr("repo", "add", "demo", "--repo", "r"), "已成功添加软件包到仓库")
        self.assertEqual(self.read("r", "packages", "demo", "versions.txt"), "1.0\n2.0")
        self.assertEqual(self.read("r", "packages", "demo", "2.0", "index.html"), "<p>demo</p>")
        entry = {"id": "demo", "name": "demo", "icon": "", "author": "Unknown",
                 "latest_version": "2.0", "description": "A Lumora web application",
                 "location": "./packages/demo/2.0"}
        self.assertEqual(self.read("r", "index.json"),
                         pretty({"packages": [entry], "source": []}))

        self.assert_success(self.run_pkgr("repo", "update", "--local", "-r", "r"), "已成功更新本地索引")
        self.assertEqual(self.read("r", "index.json"), pretty({"packages": [entry], "source": []}))

        self.assert_success(self.run_pkgr("repo", "remove", "demo:2.0:extra", "-r", "r"),
                            "已成功卸载软件包 demo")
        entry.update(latest_version="1.0", location="./packages/demo/1.0")
        self.assertEqual(self.read("r", "index.json"), pretty({"packages": [entry], "source": []}))
        self.assertEqual(self.read("r", "packages", "demo", "versions.txt"), "1.0")

        self.assert_success(self.run_pkgr("repo", "remove", "demo:1.0", "-r", "r"),
                            "已成功卸载软件包 demo")
        self.assertEqual(self.read("r", "index.json"), pretty({"packages": [], "source": []}))
        self.assertEqual(os.listdir(self.path("r", "packages", "demo")), [])

    def test_refused_ids_change_nothing(self):
        self.run_pkgr("repo", "init", "r")
        # ":" separates SOURCE:PACKAGE:VERSION, so a version holding one could never be named.
        for version in ("..", "1:0"):
            self.make_package("demo", version)
            result = self.run_pkgr("repo", "add", "demo", "-r", "r")
            self.assertEqual((result.status, result.out), (1, ""))
            self.assertIn('"%s" 无效' % version, result.err)
            self.assertEqual(os.listdir(self.path("r", "packages")), [])
        self.assert_failure(self.run_pkgr("repo", "upgrade", "../r", "-r", "r"),
                            'Error: 软件包ID "../r" 无效: 必须是一个普通的路径组件\n')
        index_before = self.read("r", "index.json")
        result = self.run_pkgr("repo", "remove", "../r:", "-r", "r")
        self.assertEqual((result.status, result.out), (1, ""))
        self.assertEqual(self.read("r", "index.json"), index_before)
        self.assertTrue(os.path.isfile(self.path("r", "config.toml")))

    def test_names_of_lumora_pkgrs_own_files_change_nothing(self):
        # A version named versions.txt would be exchanged with the history, which is then lost.
        self.run_pkgr("repo", "init", "r")
        self.make_package("demo", "1.0")
        self.assert_success(self.run_pkgr("repo", "add", "demo", "-r", "r"), "已成功添加软件包到仓库")
        stored = contents_below(self.path("r"))
        refused = 'Error: %s "%s" 无效: 不能是 lumora-pkgr 自用的名称\n'
        for name in ("versions.txt", "Versions.TXT", ".lumora-pkgr-staging-1-0",
                     ".versions.txt.1-0.tmp"):
            self.make_package("demo", name)
            self.assert_failure(self.run_pkgr("repo", "add", "demo", "-r", "r"),
                                refused % ("版本", name))
            self.assert_failure(self.run_pkgr("repo", "remove", "demo:" + name, "-r", "r"),
                                refused % ("版本", name))
            self.make_package(name, "1.0")
            self.assert_failure(self.run_pkgr("repo", "add", name, "-r", "r"),
                                refused % ("软件包ID", name))
            self.assert_failure(self.run_pkgr("repo", "remove", name, "-r", "r"),
                                refused % ("软件包ID", name))
            self.assertEqual(contents_below(self.path("r")), stored, name)
        for args, line in ((("update", "--local"), "已成功更新本地索引"),
                           (("clean",), "已成功清理仓库 r"),
                           (("remove", "demo:1.0"), "已成功卸载软件包 demo")):
            self.assert_success(self.run_pkgr("repo", *args, "-r", "r"), line)


    def test_a_failed_add_leaves_the_stored_version_as_it_was(self):
        def break_index(name):
            self.write(name + "-repo/index.json", "{broken")

        def list_a_pipe(name):
            # A FIFO waits for a writer that never comes.
            os.mkfifo(self.path(name, "pipe"))
            manifest = json.loads(self.read(name, "metadata.json"))
            manifest["all_files"]["pipe"] = "0" * 64
            self.write(name + "/metadata.json", pretty(manifest))

        cases = ((break_index, "Error: key must be a string at line 1 column 2\n"),
                 (list_a_pipe, "Error: 路径不是普通文件: pipe-case/pipe\n"))
        for (break_something, report), name in zip(cases, ("index-case", "pipe-case")):
            with self.subTest(name):
                repo = name + "-repo"
                self.run_pkgr("repo", "init", repo)
                self.make_package(name, "1.0")
                self.assertEqual(self.run_pkgr("repo", "add", name, "-r", repo).status, 0)
                self.write(name + "/index.html", "<p>changed</p>")
                self.run_pkgr("app", "add", os.path.join(name, "index.html"), "-p", name)
                break_something(name)
                packages = self.path(repo, "packages")
                before = contents_below(packages)
                index = self.read(repo, "index.json")
                self.assert_failure(self.run_pkgr("repo", "add", name, "-r", repo, timeout=10),
                                    report)
                self.assertEqual(contents_below(packages), before)
                self.assertEqual(self.read(repo, "index.json"), index)
                self.assertEqual(sorted(os.listdir(self.path(repo, "packages", name))),
                                 ["1.0", "versions.txt"])

    def test_what_a_killed_command_left_goes_with_the_next_command(self):
        self.run_pkgr("repo", "init", "r")
        self.make_package("demo", "1.0")
        self.run_pkgr("repo", "add", "demo", "-r", "r")
        left = ("r/.index.json.4242-0.tmp", "r/.config.toml.4242-1.tmp",
                "r/packages/demo/.versions.txt.4242-2.tmp",
                "r/packages/demo/.lumora-pkgr-staging-4242-3/new/1.0/index.html",
                "r/.lumora-pkgr-staging-4242-4/index.html")
        # What is not a name those commands give stays.
        kept = ("r/.index.json.tmp", "r/packages/demo/.index.json.4242-5.tmp", "r/notes.4242-6.tmp")
        for name in left + kept:
            self.write(name, "left")
        self.assert_success(self.run_pkgr("repo", "update", "--local", "-r", "r"), "已成功更新本地索引")
        present = []
        for root, directories, files in os.walk(self.path("r")):
            present += [os.path.relpath(os.path.join(root, name), self.cwd)
                        for name in directories + files]
        self.assertEqual(sorted(present), sorted(kept + (
            "r/config.toml", "r/index.json", "r/packages", "r/packages/demo",
            "r/packages/demo/1.0", "r/packages/demo/1.0/index.html",
            "r/packages/demo/1.0/metadata.json", "r/packages/demo/versions.txt")))

    def test_default_repository_and_tilde_paths(self):
        web_root = os.path.join(self.home, ".local", "share", "lumora")
        self.run_pkgr("repo", "init", "~/.local/share/lumora")
        self.assertTrue(os.path.isfile(os.path.join(web_root, "index.json")))
        self.make_package("notes")
        self.assertEqual(self.run_pkgr("repo", "add", self.path("notes"), "-r",
                                       "~/.local/share/lumora/").status, 0)
        self.assert_success(self.run_pkgr("repo", "update", "--local"), "已成功更新本地索引")
        with open(os.path.join(web_root, "index.json")) as f:
            self.assertEqual(json.load(f)["packages"][0]["location"], "./packages/notes/0.0.0")
        os.makedirs(os.path.join(self.cache, "lumora-pkgr"))
        self.assert_success(self.run_pkgr("repo", "clean", "-r", "~/.local/share/lumora"),
                            "已成功清理仓库 ~/.local/share/lumora")
        self.assertFalse(os.path.exists(os.path.join(self.cache, "lumora-pkgr")))

    def test_open_and_config_failures(self):
        self.assert_failure(self.run_pkgr("repo", "clean", "-r", "/nonexistent/repo"),
                            "Error: 仓库目录不存在: /nonexistent/repo\n")
        self.run_pkgr("repo", "init", "r")
        self.write("r/config.toml", 'cache_dir = "/c"\n\n[[source]]\nid = "a"\nname = "A"\n'
                                    'url = "https://a"\nenabled = "yes"\n')
        self.assert_failure(
            self.run_pkgr("repo", "update", "--local", "-r", "r"),
            "Error: 无法读取或解析配置文件: r/config.toml\n\nCaused by:\n"
            "    TOML parse error at line 7, column 11\n      |\n    7 | enabled = \"yes\"\n"
            "      |           ^^^^^\n    invalid type: string \"yes\", expected a boolean\n")
        self.write("r/config.toml", '[[source]]\nid = "a"\nname = "A"\nurl = "http://a"\n')
        self.assert_failure(
            self.run_pkgr("repo", "update", "--local", "-r", "r"),
            "Error: 配置验证失败\n\nCaused by:\n    软件源 'a' 要求HTTPS，但URL不是https://开头\n")

    def test_missing_config_is_created_on_open(self):
        os.makedirs(self.path("bare", "packages"))
        self.assert_success(self.run_pkgr("repo", "update", "--local", "-r", "bare"),
                            "已成功更新本地索引")
        config = self.path("bare", "config.toml")
        self.assertEqual(stat.S_IMODE(os.stat(config).st_mode), 0o600)
        self.assertEqual(self.read("bare", "index.json"), '{\n  "packages": [],\n  "source": []\n}')

    def test_source_commands_fail_cleanly_without_sources(self):
        self.run_pkgr("repo", "init", "r")
        for args in (("repo", "sync", "-r", "r"), ("repo", "install", "a:b:c", "-r", "r")):
            result = self.run_pkgr(*args)
            self.assertEqual((result.status, result.out), (1, ""), args)
            self.assertTrue(result.err.startswith("Error: "), result.err)


if __name__ == "__main__":
    main()
