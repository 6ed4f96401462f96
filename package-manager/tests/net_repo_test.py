"""repo update, install, upgrade and sync (plain and --mirror) of lumora-pkgr against
upstream repositories served on loopback by nginx (HTTP and HTTPS) and by a scripted server.

Usage: net_repo_test.py <lumora-pkgr> <libcurl_option_refusal.so>"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from support.ports import free_port
from support.processes import DOWNLOAD_SETTINGS, clean_environment, run_measured
from support.runner import run_tests
from support.upstreams import (CertificateAuthority, ConnectionCounter, Nginx, ScriptedServer,
                               answer, answer_long, redirect)

PKGR = None
# A library to preload that makes libcurl refuse the protocol setting REFUSED_CURL_OPTION names.
CURL_OPTION_REFUSAL = None


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def entry(id, version, location, name=None):
    return {"id": id, "name": name or id, "icon": "", "author": "a", "latest_version": version,
            "description": "d", "location": location}


def manifest(id, version, files):
    return {"name": id, "id": id, "version": version, "description": "d", "icon": "",
            "author": "a", "type": "webapp", "category": "utility", "permissions": [],
            "entry": "index.html", "all_files": {key: sha256(data) for key, data in files.items()}}


class Upstream:
    """A repository directory as a source publishes it: index.json, and per version the
    files with their metadata.json."""

    def __init__(self, root):
        self.root = root
        self.packages = []
        self.source = []
        os.makedirs(root, exist_ok=True)
        self.write_index()

    def add(self, id, version, files, hashes=None, changes=None):
        directory = os.path.join(self.root, "packages", id, version)
        for key, data in files.items():
            path = os.path.join(directory, key)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        metadata = manifest(id, version, files)
        metadata["all_files"].update(hashes or {})
        metadata.update(changes or {})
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
        """Each source is (id, url, enabled) or (id, url, enabled, require_https); HTTPS is
        not required unless a source says so."""
        lines = ['cache_dir = "%s"' % self.cache]
        for id, url, enabled, *require_https in sources:
            lines += ["", "[[source]]", 'id = "%s"' % id, 'name = "%s"' % id, 'url = "%s"' % url,
                      "enabled = %s" % ("true" if enabled else "false"),
                      "require_https = %s" % ("true" if require_https == [True] else "false")]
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

    def repo_measured(self, *args):
        """The command's result with its peak resident set size."""
        return run_measured([PKGR, "repo", *args, "-r", self.path], env=self.env)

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


# Ids and versions holding characters that an address gives a meaning of its own.
URL_CHARACTER_NAMES = (("x%41y", "1.0"), ("app #1", "1.0"), ("q?a", "2 #2"), ("pct", "v%2F1"),
                       ("sp ace", "1.0?x=1"), ("\u4e2d", "1%"))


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
        cls.two.add("dotdot", "1.0", {"a.txt": b"aaa"}, changes={"version": ".."})
        cls.two.add("colon", "1.0", {"a.txt": b"aaa"}, changes={"id": "x:y"})
        cls.two.add("other", "3.0", {"a.txt": b"aaa"}, changes={"id": "renamed"})
        cls.two.add("empty", "1.0", {})
        cls.odd = Upstream(os.path.join(cls.served, "odd"))
        for id, version in URL_CHARACTER_NAMES:
            cls.odd.add(id, version, {"index.html": (id + " " + version).encode()})
        authority = CertificateAuthority(cls.served, "upstream")
        cls.ca_file = authority.certificate
        tls = authority.issue("upstream", "IP:127.0.0.1")
        cls.http_port, cls.https_port = free_port(), free_port()
        cls.nginx = Nginx(cls.served, [(cls.http_port, cls.served, None),
                                       (cls.https_port, cls.served, tls)])
        cls.url_one = "http://127.0.0.1:%d/one" % cls.http_port
        cls.url_two = "http://127.0.0.1:%d/two/" % cls.http_port
        cls.https_two = "https://127.0.0.1:%d/two" % cls.https_port
        cls.url_odd = "http://127.0.0.1:%d/odd" % cls.http_port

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

    def test_ids_and_versions_with_url_characters_install_from_an_upstream(self):
        repo = self.updated_repo([("odd", self.url_odd, True)])
        for id, version in URL_CHARACTER_NAMES:
            self.assertSucceeds(repo.repo("install", "odd:" + id), "已成功安装软件包 odd:" + id)
            self.assertEqual(repo.read(id, version, "index.html"), (id + " " + version).encode())
            self.assertEqual(repo.read(id, "versions.txt"), version.encode())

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
        # A manifest naming another package than its entry is refused; an empty one records the
        # version.
        self.assertFails(repo.repo("install", "two:other"),
                         "索引中的软件包ID other 与清单中的软件包ID renamed 不一致")
        self.assertFalse(os.path.exists(repo.file("renamed")))
        self.assertSucceeds(repo.repo("install", "two:empty"), "已成功安装软件包 two:empty")
        self.assertEqual(os.listdir(repo.file("empty", "1.0")), ["metadata.json"])
        repo.set_sources([])
        self.assertFails(repo.repo("install", "notes"), "未找到软件源: default")

    def test_an_entry_installs_only_its_own_package(self):
        repo = self.updated_repo([("one", self.url_one, True)])
        for package in ("calc", "notes"):
            self.assertSucceeds(repo.repo("install", "one:" + package),
                                "已成功安装软件包 one:" + package)
        with open(repo.file("calc", "2.0", "index.html"), "wb") as f:
            f.write(b"stored here")
        # The entry for notes points at calc's version, as a hostile index could.
        index = repo.index()
        hostile = [dict(e, latest_version="2.0", location=self.url_one + "/packages/calc/2.0")
                   if e["id"] == "notes" else e for e in index["source"]]
        repo.write_index(index["packages"], hostile)
        for args in (("install", "one:notes:2.0"), ("upgrade", "notes")):
            self.assertFails(repo.repo(*args), "索引中的软件包ID notes 与清单中的软件包ID calc 不一致")
            self.assertEqual(repo.read("calc", "2.0", "index.html"), b"stored here", args)
            self.assertEqual(sorted(os.listdir(repo.file("notes"))), ["1.0", "versions.txt"], args)
            self.assertEqual(repo.read("notes", "versions.txt"), b"1.0", args)
            self.assertEqual(repo.index(), {"packages": index["packages"], "source": hostile})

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


# A member of a manifest holding a control character, and how the refusal names it.
CONTROL_CHARACTER_NAMES = (
    ("key", "index.html\x00x", '文件路径 "index.html\\0x"'),
    ("key", "js/a\x1fb.js", '文件路径 "js/a\\u{1f}b.js"'),
    ("version", "2.0\n9.9", '版本 "2.0\\n9.9"'),
    ("version", "2.0\x7f", '版本 "2.0\\u{7f}"'),
    ("id", "app\tx", '软件包ID "app\\tx"'),
    ("id", "\x01", '软件包ID "\\u{1}"'),
)

# An id or version spelled as a file or directory that lumora-pkgr keeps for itself: the
# version history, a staging directory, a file being replaced.
RESERVED_NAMES = tuple(
    (changed, name, '%s "%s"' % ("版本" if changed == "version" else "软件包ID", name))
    for changed in ("version", "id")
    for name in ("versions.txt", "VERSIONS.txt", ".lumora-pkgr-staging-1-0",
                 ".versions.txt.1-0.tmp"))


class RefusedNames(RepoTestCase):
    """Every command that stores a version refuses a key, id or version holding a control
    character (a NUL would cut the path short and a line break would split versions.txt), and
    an id or version that would be taken for one of lumora-pkgr's own files."""

    FILES = {"index.html": b"<h1>app</h1>", "js/app.js": b"go()"}

    def setUp(self):
        super().setUp()
        self.files = {}
        self.server = ScriptedServer(_FileRoutes(self.files))
        self.addCleanup(self.server.stop)

    def publish(self, version, changed=None, value=None):
        """Serves version `version` of app at /p/app/<version>, with `changed` ("key", "id"
        or "version") set to `value`; gives the manifest and the files by key."""
        files = dict(self.FILES)
        if changed == "key":
            # What a path cut at the NUL would read.
            files[value] = self.FILES.get(value.split("\0")[0], b"odd")
        metadata = manifest("app", version, files)
        if changed in ("id", "version"):
            metadata[changed] = value
        for key, data in files.items():
            self.files["/p/app/%s/%s" % (version, key)] = data
        self.files["/p/app/%s/metadata.json" % version] = json.dumps(metadata).encode()
        return metadata, files

    def run_command(self, command, repo, changed, value):
        self.publish("1.0")
        metadata, files = self.publish("2.0", changed, value)
        if command == "add":
            folder = os.path.join(repo.tmp, "package")
            for key, data in list(files.items()) + [("metadata.json", json.dumps(metadata))]:
                if "\0" not in key:
                    path = os.path.join(folder, key)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(data.encode() if isinstance(data, str) else data)
            return repo.repo("add", folder)
        location = self.server.base + "/p/app/2.0"
        if command == "mirror":
            self.files["/index.json"] = json.dumps(
                {"packages": [], "source": [{"location": location}]}).encode()
            return repo.repo("sync", "--mirror")
        if command == "upgrade":
            repo.write_index(source=[entry("app", "1.0", self.server.base + "/p/app/1.0")])
            self.assertSucceeds(repo.repo("install", "app"), "已成功安装软件包 app")
            repo.write_index(repo.index()["packages"], [entry("app", "2.0", location)])
            return repo.repo("upgrade", "app")
        repo.write_index(source=[entry("app", "2.0", location)])
        return repo.repo("install", "app")

    def test_names_with_control_characters_are_refused_by_every_command(self):
        self.assert_refused_by_every_command(CONTROL_CHARACTER_NAMES, "不能包含控制字符")

    def test_names_of_lumora_pkgrs_own_files_are_refused_by_every_command(self):
        self.assert_refused_by_every_command(RESERVED_NAMES, "不能是 lumora-pkgr 自用的名称")

    def assert_refused_by_every_command(self, names, rule):
        for command in ("add", "install", "upgrade", "mirror"):
            for changed, value, named in names:
                case = (command, changed, value)
                tmp = tempfile.mkdtemp(dir=self.tmp)
                repo = Repo(tmp, [("default", self.server.base, True)])
                result = self.run_command(command, repo, changed, value)
                self.assertEqual(result.returncode, 1, (case, result.stderr.decode()))
                self.assertEqual(self.report(result), "Error: %s%s 无效: %s\n" % (
                    "镜像同步失败: " if command == "mirror" else "", named, rule), case)
                # Nothing is recorded: upgrade keeps the version it had.
                installed = ["1.0"] if command == "upgrade" else []
                self.assertEqual(repo.index()["packages"],
                                 [entry("app", v, "./packages/app/" + v) for v in installed], case)
                history = repo.file("app", "versions.txt")
                self.assertEqual(repo.read("app", "versions.txt").decode().split("\n")
                                 if os.path.exists(history) else [], installed, case)


# What each command that works for source "s" is given, and its success line.
SOURCE_COMMANDS = {
    "update": (("update",), "已成功更新源索引"),
    "sync": (("sync", "s"), "已成功同步仓库"),
    "mirror": (("sync", "s", "--mirror"), "已成功同步仓库"),
    "install": (("install", "s:app"), "已成功安装软件包 s:app"),
}


def refused_redirect(requested, sent_to):
    """The report of a redirect from {secure}<requested> to {plain}<sent_to> where HTTPS alone
    is allowed; format() fills in the two servers."""
    return ("error sending request for url ({secure}%s): 源配置要求使用HTTPS，但重定向的地址不是"
            "HTTPS: {plain}%s" % (requested, sent_to))


REFUSED_MANIFEST = refused_redirect("/redirected-manifest/packages/app/1.0/metadata.json",
                                    "/packages/app/1.0/metadata.json")
REFUSED_FILE = refused_redirect("/redirected-file/packages/app/1.0/index.html",
                                "/packages/app/1.0/index.html")
REFUSED_INDEX = refused_redirect("/redirected-index/index.json", "/index.json")


class HttpsOnlySources(RepoTestCase):
    """A source that requires HTTPS, on a scripted HTTPS server that can send requests on to
    a plain HTTP one serving the same files: nothing done for that source goes over HTTP."""

    # (command, the source's path on the HTTPS server, how the report begins)
    CASES = (
        ("update", "/redirected-index", "从源 s 获取索引失败: " + REFUSED_INDEX),
        ("update", "/http-locations", "源配置要求使用HTTPS，但索引中的位置不是HTTPS: http://"),
        ("sync", "/redirected-index", "获取索引失败: " + REFUSED_INDEX),
        ("sync", "/http-locations", "源配置要求使用HTTPS，但索引中的位置不是HTTPS: http://"),
        ("install", "/http-locations", "源配置要求使用HTTPS，但索引中的位置不是HTTPS: http://"),
        ("install", "/redirected-manifest", "下载失败: " + REFUSED_MANIFEST),
        ("install", "/redirected-file", "下载失败: " + REFUSED_FILE),
        ("mirror", "/redirected-index", "镜像同步失败: " + REFUSED_INDEX),
        ("mirror", "/http-locations", "镜像同步失败: 源配置要求使用HTTPS，但索引中的位置不是HTTPS: "
                                      "http://"),
        ("mirror", "/redirected-manifest", "镜像同步失败: " + REFUSED_MANIFEST),
        ("mirror", "/redirected-file", "镜像同步失败: " + REFUSED_FILE),
    )

    @classmethod
    def setUpClass(cls):
        cls.certificates = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="pkgr-ca-"))
        authority = CertificateAuthority(cls.certificates, "upstream")
        cls.ca_file = authority.certificate
        files = {}
        cls.plain = ScriptedServer(_FileRoutes(files))
        cls.secure = ScriptedServer(_FileRoutes(files),
                                    tls=authority.issue("upstream", "IP:127.0.0.1"))
        version = {"index.html": b"<h1>app</h1>"}
        for key, data in list(version.items()) + [
                ("metadata.json", json.dumps(manifest("app", "1.0", version)).encode())]:
            path = "/packages/app/1.0/" + key
            files[path] = data
            files["/redirected-manifest" + path] = cls.to_plain(path)
            files["/redirected-file" + path] = (data if key == "metadata.json"
                                                else cls.to_plain(path))

        def index(location):
            return json.dumps({"packages": [entry("app", "1.0", location)],
                               "source": [entry("app", "1.0", location)]}).encode()
        files["/index.json"] = index(cls.secure.base + "/packages/app/1.0")
        files["/redirected-index/index.json"] = cls.to_plain("/index.json")
        files["/http-locations/index.json"] = index(cls.plain.base + "/packages/app/1.0")
        for prefix in ("/redirected-manifest", "/redirected-file"):
            files[prefix + "/index.json"] = index(cls.secure.base + prefix + "/packages/app/1.0")

    @classmethod
    def to_plain(cls, path):
        return lambda handler: redirect(handler, cls.plain.base + path)

    @classmethod
    def tearDownClass(cls):
        cls.secure.stop()
        cls.plain.stop()

    def run_command(self, command, prefix, require_https):
        repo = Repo(tempfile.mkdtemp(dir=self.tmp),
                    [("s", self.secure.base + prefix, True, require_https)],
                    env={"SSL_CERT_FILE": self.ca_file})
        if command == "install":
            # As an earlier update, or a sync, left the index.
            with open(os.path.join(repo.path, "index.json"), "wb") as f:
                f.write(self.secure.routes.files[prefix + "/index.json"])
        args, success = SOURCE_COMMANDS[command]
        return repo.repo(*args), success

    def test_a_source_requiring_https_uses_nothing_else_for_anything(self):
        for command, prefix, report in self.CASES:
            self.plain.requests.clear()
            result, _ = self.run_command(command, prefix, True)
            self.assertEqual(result.returncode, 1, (command, prefix, result.stderr.decode()))
            report = report.format(secure=self.secure.base, plain=self.plain.base)
            self.assertTrue(self.report(result).startswith("Error: " + report),
                            (command, prefix, self.report(result)))
            self.assertEqual(self.plain.requests, [], (command, prefix))

    def test_a_source_not_requiring_https_follows_where_it_is_sent(self):
        for command, prefix, _ in self.CASES:
            self.plain.requests.clear()
            result, success = self.run_command(command, prefix, False)
            self.assertSucceeds(result, success)
            # Update and sync only store an http:// location; the others go there.
            goes_to_http = prefix != "/http-locations" or command in ("install", "mirror")
            self.assertEqual(self.plain.requests != [], goes_to_http, (command, prefix))


    def test_a_location_under_no_source_is_https_only_if_any_source_requires_it(self):
        # The entry's location lies under the first source's address, which allows plain HTTP,
        # or under none: then the source that requires HTTPS could have given it. The SOURCE
        # typed, or the first source, chooses nothing.
        commands = ((("install", "app"), "已成功安装软件包 app"),
                    (("install", "first:app:1.0"), "已成功安装软件包 first:app:1.0"),
                    (("upgrade", "app"), "已成功升级软件包 app"),
                    (("sync", "first", "--mirror"), "已成功同步仓库"))
        for prefix, refused in (("/redirected-manifest", REFUSED_MANIFEST),
                                ("/redirected-file", REFUSED_FILE)):
            refused = refused.format(secure=self.secure.base, plain=self.plain.base)
            for first, under_first in ((self.plain.base + prefix, False),
                                       (self.secure.base + prefix, True)):
                for args, success in commands:
                    case = (prefix, first, args)
                    repo = Repo(tempfile.mkdtemp(dir=self.tmp),
                                [("first", first, True, False),
                                 ("s", self.secure.base + "/elsewhere", True, True)],
                                env={"SSL_CERT_FILE": self.ca_file})
                    # The first source's index lists the same location (both servers serve
                    # the same files); upgrade finds 0.9 installed.
                    repo.write_index(source=[entry("app", "1.0",
                                                   self.secure.base + prefix + "/packages/app/1.0")])
                    os.makedirs(repo.file("app"))
                    with open(repo.file("app", "versions.txt"), "w") as f:
                        f.write("0.9")
                    self.plain.requests.clear()
                    result = repo.repo(*args)
                    sent_on = [path for path, _ in self.plain.requests if "/packages/" in path]
                    if under_first:
                        self.assertSucceeds(result, success)
                        self.assertNotEqual(sent_on, [], case)
                    else:
                        self.assertFails(result, ("镜像同步失败: " if "--mirror" in args
                                                  else "下载失败: ") + refused)
                        self.assertEqual(sent_on, [], case)
                        self.assertFalse(os.path.exists(repo.file("app", "1.0")), case)

    def test_a_libcurl_that_refuses_a_protocol_setting_fails_the_transfer(self):
        # Without the settings (a libcurl older than they are), the first request or a redirect
        # could use any scheme that libcurl knows; each setting alone holds both.
        gopher = ConnectionCounter()
        self.addCleanup(gopher.stop)
        secure = ("s", self.secure.base + "/redirected-manifest", True, True)
        redirected = self.secure.base + "/redirected-manifest/packages/app/1.0"
        cases = (("PROTOCOLS_STR,REDIR_PROTOCOLS_STR", secure, redirected),
                 ("REDIR_PROTOCOLS_STR", secure, redirected),
                 ("PROTOCOLS_STR", ("p", self.plain.base, True, False),
                  "gopher://127.0.0.1:%d/1app/1.0" % gopher.port))
        for options, source, location in cases:
            asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                          "verify_asan_link_order=0"]))
            repo = Repo(tempfile.mkdtemp(dir=self.tmp), [source],
                        env={"SSL_CERT_FILE": self.ca_file, "LD_PRELOAD": CURL_OPTION_REFUSAL,
                             "REFUSED_CURL_OPTIONS": options, "ASAN_OPTIONS": asan})
            repo.write_index(source=[entry("app", "1.0", location)])
            self.plain.requests.clear()
            self.assertFails(repo.repo("install", "app"),
                             "下载失败: error sending request for url (%s/metadata.json): "
                             "无法限制可用的协议: An unknown option was passed in to libcurl"
                             % location)
            self.assertEqual((self.plain.requests, gopher.connections), ([], 0), options)
            self.assertFalse(os.path.exists(repo.file("app")), options)


class OversizedDocuments(RepoTestCase):
    """A source's index or manifest past 64 MiB is refused, whether its length is announced
    or it never ends, without being held in memory."""

    LIMIT_REPORT = "文档超过 64 MiB 的大小上限: "
    PEAK_RSS_KIB = 160 << 10

    def setUp(self):
        super().setUp()
        self.files = {}
        self.server = ScriptedServer(_FileRoutes(self.files))
        self.addCleanup(self.server.stop)
        gibibyte = 1 << 30
        for name, announce in (("endless", False), ("announced", True)):
            body = lambda handler, announce=announce: answer_long(handler, gibibyte, announce)
            self.files["/%s/index.json" % name] = body
            self.files["/%s/app/1.0/metadata.json" % name] = body
            location = self.server.base + "/%s/app/1.0" % name
            self.files["/lists-%s/index.json" % name] = json.dumps(
                {"packages": [], "source": [entry("app", "1.0", location)]}).encode()

    def test_oversized_documents_are_refused_in_bounded_memory(self):
        base = self.server.base
        # (command, source path, failed address, how the report begins)
        cases = (
            ("update", "/endless", "/endless/index.json", "从源 s 获取索引失败: "),
            ("update", "/announced", "/announced/index.json", "从源 s 获取索引失败: "),
            ("sync", "/endless", "/endless/index.json", "获取索引失败: "),
            ("mirror", "/announced", "/announced/index.json", "镜像同步失败: "),
            ("mirror", "/lists-endless", "/endless/app/1.0/metadata.json", "镜像同步失败: "),
            ("install", "/lists-endless", "/endless/app/1.0/metadata.json", "下载失败: "),
            ("install", "/lists-announced", "/announced/app/1.0/metadata.json", "下载失败: "),
        )
        for command, path, failed, report in cases:
            case = (command, path)
            repo = Repo(tempfile.mkdtemp(dir=self.tmp), [("s", base + path, True)])
            if command == "install":
                self.assertSucceeds(repo.repo("sync", "s"), "已成功同步仓库")
            before = repo.index()
            result = repo.repo_measured(*SOURCE_COMMANDS[command][0])
            self.assertFails(result, report + self.LIMIT_REPORT + base + failed)
            self.assertLessEqual(result.peak_rss_kib, self.PEAK_RSS_KIB, case)
            self.assertEqual(repo.index(), before, case)
            cache = os.path.join(repo.cache, "lumora-pkgr")
            self.assertEqual(os.listdir(cache) if os.path.exists(cache) else [], [], case)

    def test_an_index_of_24_mib_still_updates(self):
        packages = []
        size = 0
        while size < 24 << 20:
            id = "package-%06d" % len(packages)
            packages.append(entry(id, "1.0", "./packages/%s/1.0" % id, name="Package " + id))
            size += len(json.dumps(packages[-1])) + 2
        self.files["/big/index.json"] = json.dumps({"packages": packages, "source": []}).encode()
        repo = Repo(self.tmp, [("s", self.server.base + "/big", True)])
        self.assertSucceeds(repo.repo("update"), "已成功更新源索引")
        offered = repo.index()["source"]
        self.assertEqual(len(offered), len(packages))
        self.assertEqual(offered[-1]["location"],
                         self.server.base + "/big/packages/%s/1.0" % packages[-1]["id"])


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

    def test_mirror_keeps_the_cause_of_a_failed_step(self):
        repo = Repo(self.tmp, [("default", self.server.base, True)])
        with open(repo.file("b"), "w") as f:
            f.write("a file where the package folder of b goes")
        self.assertEqual(self.report(repo.repo("sync", "--mirror")),
                         "Error: 镜像同步失败: 无法创建目录: %s\n\nCaused by:\n"
                         "    File exists (os error 17)\n" % repo.file("b"))
        self.assertEqual(repo.read("a", "1.0", "a.txt"), b"first a")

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
    """Routes that serve a dict of path -> bytes, or -> a function(handler) that answers."""

    def __init__(self, files):
        super().__init__()
        self.files = files

    def get(self, path, default=None):
        if path not in self.files:
            return default
        content = self.files[path]
        return content if callable(content) else lambda handler: answer(handler, 200, content)


if __name__ == "__main__":
    PKGR = sys.argv.pop(1)
    CURL_OPTION_REFUSAL = os.path.abspath(sys.argv.pop(1))
    run_tests(verbosity=2)
