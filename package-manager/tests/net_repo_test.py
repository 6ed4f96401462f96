"""repo update, install, upgrade and sync (plain and --mirror) of lumora-pkgr against
upstream repositories served on loopback by nginx (HTTP and HTTPS) and by a scripted server.

Usage: net_repo_test.py <lumora-pkgr>"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from support.ports import free_port
from support.processes import DOWNLOAD_SETTINGS, clean_environment
from support.runner import run_tests
from support.upstreams import CertificateAuthority, Nginx, ScriptedServer, answer

PKGR = None


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def entry(id, version, location, name=None):
    return {"id": id, "name": name or id, "icon": "", "author": "a", "latest_version": version,
            "description": "d", "location": location}


class Upstream:
    """A repository directory as a source publishes it: index.json, and per version the
    files with their metadata.json."""

    def __init__(self, root):
        self.root = root
        self.packages = []
        self.source = []
        os.makedirs(root, exist_ok=True)
        self.write_index()

    def add(self, id, version, files, hashes=None, manifest=None):
        directory = os.path.join(self.root, "packages", id, version)
        for key, data in files.items():
            path = os.path.join(directory, key)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        all_files = {key: sha256(data) for key, data in files.items()}
        all_files.update(hashes or {})
        metadata = {"name": id, "id": id, "version": version, "description": "d", "icon": "",
                    "author": "a", "type": "webapp", "category": "utility", "permissions": [],
                    "entry": "index.html", "all_files": all_files}
        metadata.update(manifest or {})
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "metadata.json"), "w") as f:
            json.dump(metadata, f, ensure_ascii=False)
        self.packages.append(entry(id, version, "./packages/%s/%s" % (id, version)))
        self.write_index()

    def write_index(self, raw=None):
        with open(os.path.join(self.root, "index.json"), "w") as f:
            f.write(raw if raw is not None else
                    json.dumps({"packages": self.packages, "source": self.source}))


class Repo:
    """A local repository made by `repo init`, with hand-written sources."""

    def __init__(self, tmp, sources, env=None):
        self.tmp = tmp
        self.path = os.path.join(tmp, "repo")
        self.cache = os.path.join(tmp, "cache")
        self.env = clean_environment(DOWNLOAD_SETTINGS, HOME=os.path.join(tmp, "home"),
                                     XDG_CACHE_HOME=self.cache, **(env or {}))
        self.run("repo", "init", self.path, check=True)
        self.set_sources(sources)

    def set_sources(self, sources):
        lines = ['cache_dir = "%s"' % self.cache]
        for id, url, enabled in sources:
            lines += ["", "[[source]]", 'id = "%s"' % id, 'name = "%s"' % id, 'url = "%s"' % url,
                      "enabled = %s" % ("true" if enabled else "false"), "require_https = false"]
        with open(os.path.join(self.path, "config.toml"), "w") as f:
            f.write("\n".join(lines) + "\n")

    def run(self, *args, check=False):
        result = subprocess.run([PKGR] + list(args), capture_output=True, timeout=120,
                                env=self.env)
        if check and result.returncode != 0:
            raise AssertionError(result.stderr.decode())
        return result

    def repo(self, *args):
        return self.run("repo", *args, "-r", self.path)

    def index(self):
        with open(os.path.join(self.path, "index.json")) as f:
            return json.load(f)

    def write_index(self, packages=(), source=()):
        with open(os.path.join(self.path, "index.json"), "w") as f:
            json.dump({"packages": list(packages), "source": list(source)}, f)

    def file(self, *parts):
        return os.path.join(self.path, "packages", *parts)

    def read(self, *parts):
        with open(self.file(*parts), "rb") as f:
            return f.read()


class RepoTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = self.enterContext(tempfile.TemporaryDirectory(prefix="pkgr-repo-"))

    def assertFails(self, result, message):
        """The report is the last thing on standard error, after any download progress."""
        self.assertEqual(result.returncode, 1, result.stderr.decode())
        self.assertEqual(result.stdout, b"")
        self.assertEqual(self.report(result), "Error: %s\n" % message)

    @staticmethod
    def report(result):
        stderr = result.stderr.decode()
        return stderr[stderr.rfind("Error: "):]

    def assertSucceeds(self, result, line):
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(result.stdout.decode(), line + "\n")


class NginxSources(RepoTestCase):
    """Two upstream repositories behind nginx; the second also over HTTPS."""

    @classmethod
    def setUpClass(cls):
        cls.served = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="pkgr-upstreams-"))
        cls.one = Upstream(os.path.join(cls.served, "one"))
        cls.two = Upstream(os.path.join(cls.served, "two"))
        cls.notes = {"index.html": b"<h1>notes</h1>", "js/app.js": b"console.log(1)",
                     "img/\u4e2d \u6587.txt": b"wide"}
        cls.one.add("notes", "1.0", cls.notes)
        cls.one.add("calc", "2.0", {"index.html": b"calc"})
        cls.two.add("notes", "1.1", {"index.html": b"<h1>notes 1.1</h1>"})
        cls.two.add("broken", "1.0", {"a.txt": b"aaa", "z.txt": b"zzz"},
                    hashes={"z.txt": "0" * 64})
        cls.two.add("shouting", "1.0", {"a.txt": b"aaa"},
                    hashes={"a.txt": sha256(b"aaa").upper()})
        cls.two.add("escape", "1.0", {"a.txt": b"aaa"}, hashes={"../evil.txt": "0" * 64})
        cls.two.add("dotdot", "1.0", {"a.txt": b"aaa"}, manifest={"version": ".."})
        cls.two.add("colon", "1.0", {"a.txt": b"aaa"}, manifest={"id": "x:y"})
        cls.two.add("other", "3.0", {"a.txt": b"aaa"}, manifest={"id": "renamed"})
        cls.two.add("empty", "1.0", {})
        authority = CertificateAuthority(cls.served, "upstream")
        cls.ca_file = authority.certificate
        tls = authority.issue("upstream", "IP:127.0.0.1")
        cls.http_port, cls.https_port = free_port(), free_port()
        cls.nginx = Nginx(cls.served, [(cls.http_port, cls.served, None),
                                       (cls.https_port, cls.served, tls)])
        cls.url_one = "http://127.0.0.1:%d/one" % cls.http_port
        cls.url_two = "http://127.0.0.1:%d/two/" % cls.http_port
        cls.https_two = "https://127.0.0.1:%d/two" % cls.https_port

    @classmethod
    def tearDownClass(cls):
        cls.nginx.stop()

    def updated_repo(self, sources=None, env=None):
        repo = Repo(self.tmp, sources or [("one", self.url_one, True), ("two", self.url_two, True)],
                    env)
        self.assertSucceeds(repo.repo("update"), "已成功更新源索引")
        return repo

    def test_update_merges_enabled_sources_later_ones_winning(self):
        repo = Repo(self.tmp, [("one", self.url_one, True), ("two", self.url_two, True)])
        repo.write_index(packages=[entry("kept", "1", "./packages/kept/1")])
        self.assertSucceeds(repo.repo("update"), "已成功更新源索引")
        index = repo.index()
        self.assertEqual(index["packages"], [entry("kept", "1", "./packages/kept/1")])
        offered = {e["id"]: e for e in index["source"]}
        self.assertEqual(sorted(offered), ["broken", "calc", "colon", "dotdot", "empty", "escape",
                                           "notes", "other", "shouting"])
        base_two = self.url_two.rstrip("/")
        self.assertEqual(offered["notes"], entry("notes", "1.1", base_two + "/packages/notes/1.1"))
        self.assertEqual(offered["calc"]["location"], self.url_one + "/packages/calc/2.0")

        repo.set_sources([("one", self.url_one, True), ("two", self.url_two, False)])
        self.assertSucceeds(repo.repo("update"), "已成功更新源索引")
        self.assertEqual(sorted(e["id"] for e in repo.index()["source"]), ["calc", "notes"])

        repo.set_sources([("two", self.url_two, False)])
        os.remove(os.path.join(repo.path, "index.json"))
        self.assertSucceeds(repo.repo("update"), "已成功更新源索引")
        self.assertEqual(repo.index(), {"packages": [], "source": []})

    def test_update_failures_leave_the_index_alone(self):
        missing = "http://127.0.0.1:%d/nothing" % self.http_port
        repo = Repo(self.tmp, [("one", self.url_one, True), ("gone", missing, True)])
        before = repo.index()
        self.assertFails(repo.repo("update"), "从源 gone 获取索引失败: HTTP请求失败: 404 Not Found")
        self.assertEqual(repo.index(), before)
        half = Upstream(os.path.join(self.served, "half"))
        half.write_index(raw='{"packages": []}')
        repo.set_sources([("one", self.url_one, True),
                          ("half", "http://127.0.0.1:%d/half" % self.http_port, True)])
        self.assertFails(repo.repo("update"), "解析源 half 的索引失败: missing field `source`")
        self.assertEqual(repo.index(), before)

    def test_install_places_verified_files_and_records_the_version(self):
        repo = self.updated_repo([("one", self.url_one, True)])
        result = repo.repo("install", "one:notes")
        self.assertSucceeds(result, "已成功安装软件包 one:notes")
        for key, data in self.notes.items():
            self.assertEqual(repo.read("notes", "1.0", key), data)
        # The manifest is stored as it was served, so this repository can serve the version too.
        with open(os.path.join(self.one.root, "packages", "notes", "1.0", "metadata.json"),
                  "rb") as f:
            self.assertEqual(repo.read("notes", "1.0", "metadata.json"), f.read())
        self.assertEqual(repo.read("notes", "versions.txt"), b"1.0")
        with open(os.path.join(self.tmp, "cache", "lumora-pkgr", "metadata.json")) as f:
            self.assertEqual(json.load(f)["version"], "1.0")
        installed = repo.index()["packages"]
        self.assertEqual(installed, [entry("notes", "1.0", "./packages/notes/1.0")])
        # Files come from beside the manifest, at the entry's location.
        stderr = result.stderr.decode()
        manifest_progress = "\r下载进度: 100%\n\n"
        self.assertTrue(stderr.startswith(manifest_progress), stderr)
        key = "js/app.js"
        block = "下载文件: %s/packages/notes/1.0/%s\n目标路径: \"%s\"\n\r下载进度: 100%%\n\n" % (
            self.url_one, key, repo.file("notes", "1.0", key))
        self.assertIn(block, stderr)
        self.assertEqual(stderr.count("下载文件: "), len(self.notes))

    def test_install_over_https_with_a_trusted_ca(self):
        repo = Repo(self.tmp, [("secure", self.https_two, True)],
                    env={"SSL_CERT_FILE": self.ca_file})
        self.assertSucceeds(repo.repo("update"), "已成功更新源索引")
        self.assertSucceeds(repo.repo("install", "notes"), "已成功安装软件包 notes")
        self.assertEqual(repo.read("notes", "1.1", "index.html"), b"<h1>notes 1.1</h1>")
        del repo.env["SSL_CERT_FILE"]
        result = repo.repo("install", "secure:notes")
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stderr.decode().startswith("Error: 下载失败: error sending request"))

    def test_install_hash_mismatch_removes_the_file_and_records_nothing(self):
        repo = self.updated_repo()
        before = repo.index()
        for package, key, data in (("broken", "z.txt", b"zzz"), ("shouting", "a.txt", b"aaa")):
            result = repo.repo("install", "two:" + package)
            expected = {"broken": "0" * 64, "shouting": sha256(data).upper()}[package]
            self.assertFails(result, "文件哈希不匹配: %s (预期: %s, 实际: %s)" % (
                key, expected, sha256(data)))
            self.assertFalse(os.path.exists(repo.file(package, "1.0", key)))
            self.assertFalse(os.path.exists(repo.file(package, "versions.txt")))
        # A version that fails lands not at all, not even the files that matched.
        self.assertFalse(os.path.exists(repo.file("broken")))
        self.assertEqual(repo.index(), before)

    def test_install_refuses_paths_that_leave_the_repository(self):
        repo = self.updated_repo()
        result = repo.repo("install", "two:escape")
        self.assertEqual(result.returncode, 1)
        self.assertIn("../evil.txt", result.stderr.decode())
        self.assertFalse(os.path.exists(repo.file("evil.txt")))
        for package, value in (("dotdot", '"..'), ("colon", '"x:y"')):
            result = repo.repo("install", "two:" + package)
            self.assertEqual(result.returncode, 1)
            self.assertIn(value, result.stderr.decode())
        self.assertEqual(os.listdir(repo.file()), [])

    def test_install_lookups_and_their_messages(self):
        repo = self.updated_repo()
        repo.write_index(packages=[entry("mine", "1", "./packages/mine/1")],
                         source=repo.index()["source"] +
                         [entry("ghost", "1", self.url_one + "/packages/ghost/1//")])
        cases = (
            ("a:b:c:d", "错误: 请使用 source:package:version 格式"),
            ("nowhere:notes", "未找到软件源: nowhere"),
            ("one:mine", "未在索引中找到包: mine"),
            ("one", "未在索引中找到包: one"),
            ("one:ghost", "下载失败: HTTP请求失败: 404 Not Found"),
        )
        for spec, message in cases:
            self.assertFails(repo.repo("install", spec), message)
        # A disabled source can be named; a version must be the one the manifest names, and a
        # wrong one is refused before anything is created.
        repo.set_sources([("one", self.url_one, False), ("two", self.url_two, True)])
        self.assertFails(repo.repo("install", "one:calc:9.9"),
                         "请求的版本 9.9 与清单中的版本 2.0 不一致")
        self.assertFalse(os.path.exists(repo.file("calc")))
        self.assertSucceeds(repo.repo("install", "one:calc:2.0"), "已成功安装软件包 one:calc:2.0")
        self.assertEqual(repo.read("calc", "2.0", "index.html"), b"calc")
        # A manifest with another id installs under that id; an empty one records the version.
        self.assertSucceeds(repo.repo("install", "two:other"), "已成功安装软件包 two:other")
        self.assertEqual(repo.read("renamed", "versions.txt"), b"3.0")
        self.assertSucceeds(repo.repo("install", "two:empty"), "已成功安装软件包 two:empty")
        self.assertEqual(os.listdir(repo.file("empty", "1.0")), ["metadata.json"])
        repo.set_sources([])
        self.assertFails(repo.repo("install", "notes"), "未找到软件源: default")

    def test_upgrade_installs_when_the_versions_differ_as_text(self):
        repo = self.updated_repo([("one", self.url_one, True)])
        self.assertFails(repo.repo("upgrade", "notes"), "没有安装的版本: notes")
        self.assertSucceeds(repo.repo("install", "one:notes"), "已成功安装软件包 one:notes")
        # Source two now offers 1.1; upgrade installs from the first enabled source, two.
        repo.set_sources([("one", self.url_one, False), ("two", self.url_two, True)])
        self.assertSucceeds(repo.repo("update"), "已成功更新源索引")
        self.assertSucceeds(repo.repo("upgrade", "notes"), "已成功升级软件包 notes")
        self.assertEqual(repo.read("notes", "versions.txt"), b"1.0\n1.1")
        self.assertEqual(repo.read("notes", "1.1", "index.html"), b"<h1>notes 1.1</h1>")

        index = repo.index()
        os.remove(repo.file("notes", "1.1", "index.html"))
        self.assertSucceeds(repo.repo("upgrade", "notes"), "已成功升级软件包 notes")
        self.assertFalse(os.path.exists(repo.file("notes", "1.1", "index.html")))
        self.assertEqual(repo.index(), index)

        # An older latest_version installs as well: versions are only compared as text.
        for e in index["source"]:
            if e["id"] == "notes":
                e["latest_version"] = "0.9"
        repo.write_index(index["packages"], index["source"])
        self.assertSucceeds(repo.repo("upgrade", "notes"), "已成功升级软件包 notes")
        self.assertTrue(os.path.exists(repo.file("notes", "1.1", "index.html")))

        repo.set_sources([("two", self.url_two, False)])
        self.assertFails(repo.repo("upgrade", "notes"), "没有找到包含 notes 的启用源")
        repo.write_index(index["packages"], [])
        self.assertFails(repo.repo("upgrade", "notes"), "未在软件源中找到包: notes")

    def test_sync_copies_the_upstreams_own_source_list(self):
        listed = [entry("x", "1", "./packages/x/1"), entry("y", "2", "https://cdn/y/2")]
        third = Upstream(os.path.join(self.served, "third"))
        third.source = listed
        third.write_index()
        url = "http://127.0.0.1:%d/third" % self.http_port
        repo = Repo(self.tmp, [("default", url, False)])
        repo.write_index(packages=[entry("kept", "1", "./packages/kept/1")])
        self.assertSucceeds(repo.repo("sync"), "已成功同步仓库")
        self.assertEqual(repo.index(), {"packages": [entry("kept", "1", "./packages/kept/1")],
                                        "source": listed})
        third.write_index(raw='{"packages": []}')
        self.assertFails(repo.repo("sync"), "invalid type: null, expected a sequence")
        self.assertFails(repo.repo("sync", "other"), "未找到软件源: other")
        repo.set_sources([("default", url + "/missing", True)])
        self.assertFails(repo.repo("sync"), "获取索引失败: HTTP请求失败: 404 Not Found")


class MirrorSource(RepoTestCase):
    """sync --mirror against a scripted server that logs the order of the requests."""

    def setUp(self):
        super().setUp()
        self.files = {}
        self.server = ScriptedServer({})
        self.server.routes = _FileRoutes(self.files)
        base = self.server.base
        self.files["/index.json"] = json.dumps({"packages": [], "source": [
            {"location": base + "/p/a/1.0"},
            {"location": 7},
            {"location": base + "/p/b/2.0/"},
            {"location": base + "/p/nofiles"},
        ]}).encode()
        self.content = {"/p/a/1.0/z.txt": b"z", "/p/a/1.0/B/c.txt": b"c",
                        "/p/a/1.0/a.txt": b"first a", "/p/b/2.0/a.txt": b"second a"}
        self.files.update(self.content)
        self.set_manifest("a", "1.0", ["z.txt", "B/c.txt", "a.txt"])
        self.set_manifest("b", "2.0", ["a.txt"])
        self.files["/p/nofiles/metadata.json"] = b'{"all_files": []}'

    def set_manifest(self, id, version, keys, changes=None):
        """The manifest served for /p/<id>/<version>, listing `keys`, with `changes` over it."""
        directory = "/p/%s/%s/" % (id, version)
        manifest = {"id": id, "version": version,
                    "all_files": {key: sha256(self.files[directory + key]) for key in keys}}
        manifest.update(changes or {})
        self.files[directory + "metadata.json"] = json.dumps(manifest).encode()

    def tearDown(self):
        self.server.stop()

    def test_mirror_keeps_each_version_apart_in_byte_order(self):
        repo = Repo(self.tmp, [("default", self.server.base, True)])
        index = repo.index()
        self.server.requests.clear()
        self.assertSucceeds(repo.repo("sync", "--mirror"), "已成功同步仓库")
        self.assertEqual([path for path, _ in self.server.requests], [
            "/index.json", "/p/a/1.0/metadata.json", "/p/a/1.0/B/c.txt", "/p/a/1.0/a.txt",
            "/p/a/1.0/z.txt", "/p/b/2.0/metadata.json", "/p/b/2.0/a.txt",
            "/p/nofiles/metadata.json"])
        # Two packages that share a key keep both files, each beside its own manifest.
        for path, data in self.content.items():
            self.assertEqual(repo.read(*path.split("/")[2:]), data, path)
        self.assertEqual(repo.read("a", "1.0", "metadata.json"),
                         self.files["/p/a/1.0/metadata.json"])
        self.assertEqual(sorted(os.listdir(repo.file())), ["a", "b"])
        self.assertEqual(repo.index(), index)

    def test_mirror_refuses_a_file_that_does_not_match_and_keeps_the_good_one(self):
        repo = Repo(self.tmp, [("default", self.server.base, True)])
        self.assertSucceeds(repo.repo("sync", "--mirror"), "已成功同步仓库")
        self.files["/p/b/2.0/a.txt"] = b"tampered"
        self.assertFails(repo.repo("sync", "--mirror"), "镜像同步失败: 文件哈希不匹配: a.txt "
                         "(预期: %s, 实际: %s)" % (sha256(b"second a"), sha256(b"tampered")))
        self.assertEqual(repo.read("b", "2.0", "a.txt"), b"second a")
        self.assertEqual(sorted(os.listdir(repo.file("b", "2.0"))), ["a.txt", "metadata.json"])

    def test_mirror_of_a_disabled_source_does_nothing(self):
        repo = Repo(self.tmp, [("default", self.server.base, False)])
        shutil.rmtree(repo.file())
        self.server.requests.clear()
        self.assertSucceeds(repo.repo("sync", "--mirror"), "已成功同步仓库")
        self.assertEqual(self.server.requests, [])
        self.assertFalse(os.path.exists(repo.file()))

    def test_mirror_refuses_paths_that_leave_the_directory(self):
        cases = ((dict(all_files={"../../outside": "", "a.txt": sha256(b"second a")}),
                  "../../outside"),
                 (dict(version="../.."), '"../.."'),
                 (dict(id="x:y"), '"x:y"'))
        for changes, named in cases:
            self.set_manifest("b", "2.0", ["a.txt"], changes)
            repo = Repo(self.tmp, [("default", self.server.base, True)])
            result = repo.repo("sync", "--mirror")
            self.assertEqual(result.returncode, 1)
            self.assertTrue(self.report(result).startswith("Error: 镜像同步失败: "))
            self.assertIn(named, self.report(result))
            self.assertEqual(repo.read("a", "1.0", "a.txt"), b"first a")
            self.assertEqual(os.listdir(repo.file()), ["a"])
            self.assertFalse(os.path.exists(os.path.join(self.tmp, "outside")))
            shutil.rmtree(repo.path)

    def test_mirror_without_a_source_list_succeeds_empty(self):
        self.files["/index.json"] = b'{"packages": []}'
        repo = Repo(self.tmp, [("default", self.server.base, True)])
        self.assertSucceeds(repo.repo("sync", "--mirror"), "已成功同步仓库")
        self.assertEqual(os.listdir(repo.file()), [])


class _FileRoutes(dict):
    """Routes that serve a dict of path -> bytes."""

    def __init__(self, files):
        super().__init__()
        self.files = files

    def get(self, path, default=None):
        if path not in self.files:
            return default
        return lambda handler: answer(handler, 200, self.files[path])


if __name__ == "__main__":
    PKGR = sys.argv.pop(1)
    run_tests(verbosity=2)
