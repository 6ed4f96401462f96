"""The road of a package through repositories, against real upstreams: lumora-core serving a
published repository, and a scripted server where a transfer must stall or drop on cue.
Nothing on the road loses, tears or serves unverified data.

Usage: repository_road_test.py <lumora-pkgr> <lumora-core>"""

import hashlib
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request

from support.core import Core
from support.file_tree import contents_below, files_below
from support.processes import DOWNLOAD_SETTINGS, clean_environment
from support.runner import run_tests
from support.upstreams import ScriptedServer, answer, answer_cut_short
from support.waiting import eventually

PKGR = CORE = None
WEB_ROOT = os.path.join(".local", "share", "lumora")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def get(url):
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open(url, timeout=10) as response:
        return response.read()


def manifest_for(id, version, files):
    return {"name": id, "id": id, "version": version, "description": "d", "icon": "",
            "author": "a", "type": "webapp", "category": "utility", "permissions": [],
            "entry": "index.html", "all_files": {k: sha256(v) for k, v in files.items()}}


class Home:
    """A HOME of its own, whose web root is the default repository, and lumora-pkgr run in it."""

    def __init__(self, test, name):
        self.test = test
        self.path = os.path.join(test.tmp, name)
        self.repo = os.path.join(self.path, WEB_ROOT)
        os.makedirs(self.path)

    def env(self):
        return clean_environment(DOWNLOAD_SETTINGS, HOME=self.path,
                                 XDG_CACHE_HOME=os.path.join(self.path, ".cache"))

    def run(self, *args, cwd=None):
        return subprocess.run([PKGR] + list(args), capture_output=True, timeout=120,
                              env=self.env(), cwd=cwd or self.path)

    def ok(self, *args, cwd=None):
        result = self.run(*args, cwd=cwd)
        self.test.assertEqual(result.returncode, 0, result.stderr.decode())
        return result

    def make_package(self, id, version, files):
        """A package made the way a user makes one: app new, files, app add ."""
        directory = os.path.join(self.path, "src", id + "-" + version)
        self.ok("app", "new", directory)
        os.remove(os.path.join(directory, ".gitignore"))
        for key, data in files.items():
            write(os.path.join(directory, key), data)
        manifest = json.loads(read(os.path.join(directory, "metadata.json")))
        manifest.update(id=id, name=id, version=version)
        write(os.path.join(directory, "metadata.json"), json.dumps(manifest))
        self.ok("app", "add", ".", cwd=directory)
        return directory

    def publish(self, id, version, files):
        if not os.path.exists(self.repo):
            self.ok("repo", "init", "~/" + WEB_ROOT)
        self.ok("repo", "add", self.make_package(id, version, files))

    def use_sources(self, sources):
        """A default repository whose config.toml names (id, url) sources, http allowed."""
        if not os.path.exists(self.repo):
            self.ok("repo", "init", "~/" + WEB_ROOT)
        text = 'cache_dir = "%s/.cache"\n' % self.path
        for id, url in sources:
            text += ('\n[[source]]\nid = "%s"\nname = "%s"\nurl = "%s"\nenabled = true\n'
                     'require_https = false\n' % (id, id, url))
        write(os.path.join(self.repo, "config.toml"), text)
        self.ok("repo", "update", "-r", "~/" + WEB_ROOT)

    def index(self):
        return json.loads(read(os.path.join(self.repo, "index.json")))

    def stored(self, *parts):
        return read(os.path.join(self.repo, "packages", *parts))


class RoadTestCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.tmp = self.enterContext(tempfile.TemporaryDirectory(prefix="pkgr-road-"))

    def serve(self, home):
        core = Core.serving(CORE, clean_environment(DOWNLOAD_SETTINGS, HOME=home.path))
        self.addCleanup(core.stop)
        return core

    def scripted(self, routes):
        server = ScriptedServer(routes)
        self.addCleanup(server.stop)
        return server

    def assertFailsWith(self, result, message):
        stderr = result.stderr.decode()
        self.assertEqual(result.returncode, 1, stderr)
        self.assertEqual(stderr[stderr.rfind("Error: "):], "Error: %s\n" % message)


# File names that a browser and a shell take apart unless the address encodes them, and a
# file named as another one would be while it is written.
AWKWARD = {"index.html": b"<h1>notes</h1>", "a#b.txt": b"hash", "q?x.txt": b"query",
           "100%.txt": b"percent", "sp ace.txt": b"space", "\u4e2d\u6587/\u56fe.svg": b"<svg/>",
           "js/app.js": b"console.log(1)", "x.txt": b"x", ".x.txt.part": b"a file of its own"}


class PackagesTravelWhole(RoadTestCase):
    def test_a_package_made_with_app_add_dot_is_added_installed_and_served(self):
        publisher = Home(self, "publisher")
        publisher.publish("notes", "1.0", AWKWARD)
        package = os.path.join(publisher.path, "src", "notes-1.0")
        self.assertNotIn("metadata.json", json.loads(read(package + "/metadata.json"))["all_files"])
        self.assertEqual(publisher.stored("notes", "1.0", "metadata.json"),
                         read(package + "/metadata.json"))
        for key, data in AWKWARD.items():
            self.assertEqual(publisher.stored("notes", "1.0", key), data, key)
        # A manifest made elsewhere that lists itself is still accepted.
        legacy = os.path.join(self.tmp, "legacy")
        manifest = manifest_for("legacy", "1.0", {"index.html": b"old"})
        manifest["all_files"]["metadata.json"] = "0" * 64
        write(legacy + "/index.html", b"old")
        write(legacy + "/metadata.json", json.dumps(manifest))
        publisher.ok("repo", "add", legacy)
        upstream = self.serve(publisher)

        user = Home(self, "user")
        user.use_sources([("main", upstream.url())])
        self.assertEqual(user.ok("repo", "install", "main:notes:1.0").stdout.decode(),
                         "已成功安装软件包 main:notes:1.0\n")
        user.ok("repo", "install", "main:legacy")
        for key, data in AWKWARD.items():
            self.assertEqual(user.stored("notes", "1.0", key), data, key)
        for id in ("notes", "legacy"):
            self.assertEqual(user.stored(id, "1.0", "metadata.json"),
                             publisher.stored(id, "1.0", "metadata.json"))
        self.assertEqual(files_below(os.path.join(user.repo, "packages", "legacy")),
                         ["1.0/index.html", "1.0/metadata.json", "versions.txt"])
        served = self.serve(user)
        for key, data in AWKWARD.items():
            url = served.url("/packages/notes/1.0/" + urllib.parse.quote(key))
            self.assertEqual(get(url), data, key)

    def test_install_and_upgrade_fetch_from_the_source_that_lists_the_package(self):
        one, two = Home(self, "one"), Home(self, "two")
        one.publish("calc", "1.0", {"index.html": b"calc"})
        two.publish("solo", "1.0", {"index.html": b"solo 1"})
        first, second = self.serve(one), self.serve(two)
        user = Home(self, "user")
        user.use_sources([("one", first.url()), ("two", second.url())])
        # Named without a source, the first source is assumed; the files still come from two.
        user.ok("repo", "install", "solo")
        self.assertEqual(user.stored("solo", "1.0", "index.html"), b"solo 1")

        two.publish("solo", "2.0", {"index.html": b"solo 2"})
        user.ok("repo", "update", "-r", "~/" + WEB_ROOT)
        user.ok("repo", "upgrade", "solo")
        self.assertEqual(user.stored("solo", "2.0", "index.html"), b"solo 2")
        self.assertEqual(user.stored("solo", "versions.txt"), b"1.0\n2.0")

        self.assertFailsWith(user.run("repo", "install", "one:solo:1.0"),
                             "请求的版本 1.0 与清单中的版本 2.0 不一致")

    def test_installed_versions_stay_listed_current_and_servable(self):
        publisher = Home(self, "publisher")
        publisher.publish("nine", "9.0", {"index.html": b"nine"})
        upstream = self.serve(publisher)
        user = Home(self, "user")
        user.use_sources([("main", upstream.url())])
        user.ok("repo", "install", "main:nine:9.0")
        publisher.publish("nine", "10.0", {"index.html": b"ten"})
        user.ok("repo", "update", "-r", "~/" + WEB_ROOT)
        user.ok("repo", "upgrade", "nine")

        entry = {"id": "nine", "name": "nine", "icon": "", "author": "Unknown",
                 "latest_version": "10.0", "description": "A Lumora web application",
                 "location": "./packages/nine/10.0"}
        user.ok("repo", "update", "--local")
        self.assertEqual(user.index()["packages"], [entry])
        # 10.0 is current although "10.0" sorts before "9.0".
        user.ok("repo", "clean", "-r", "~/" + WEB_ROOT)
        self.assertEqual(files_below(os.path.join(user.repo, "packages")),
                         ["nine/10.0/index.html", "nine/10.0/metadata.json", "nine/versions.txt"])
        user.ok("repo", "update", "--local")
        self.assertEqual(user.index()["packages"], [entry])

        # A repository filled by install serves as an upstream in turn.
        downstream = Home(self, "downstream")
        downstream.use_sources([("user", self.serve(user).url())])
        downstream.ok("repo", "install", "user:nine:10.0")
        self.assertEqual(downstream.stored("nine", "10.0", "index.html"), b"ten")


class Upstream:
    """A scripted source of one package whose file bodies a test may change or cut. Its index
    lists the package for `repo update` and, at its address, for `repo sync --mirror`."""

    def __init__(self, test, files, version="1.0"):
        self.files = dict(files)
        self.version = version
        self.prefix = "/packages/app/" + version + "/"
        self.routes = {}
        self.server = test.scripted(self.routes)
        entry = {"id": "app", "name": "app", "icon": "", "author": "a",
                 "latest_version": version, "description": "d", "location": "." + self.prefix}
        mirrored = dict(entry, location=self.server.base + self.prefix)
        self.routes["/index.json"] = lambda h: answer(
            h, 200, json.dumps({"packages": [entry], "source": [mirrored]}).encode())
        self.routes[self.prefix + "metadata.json"] = lambda h: answer(h, 200, self.manifest)
        self.publish()

    def publish(self):
        """Serves `files` and a manifest that lists them."""
        self.manifest = json.dumps(manifest_for("app", self.version, self.files)).encode()
        for key in self.files:
            self.serve_file(key)

    def serve_file(self, key, route=None):
        self.routes[self.prefix + key] = route or (lambda h: answer(h, 200, self.files[key]))


STAGING_PREFIX = ".lumora-pkgr-staging-"

# What a source sends instead of a later file's bytes.
LATER_FILE_FAILURES = {
    "404": lambda h: answer(h, 404, b"gone"),
    "wrong bytes": lambda h: answer(h, 200, b"y" * 300000),
    "cut connection": lambda h: answer_cut_short(h, 300000, b"partial"),
}

# The commands that store a version that the source "src" offers.
STORING_COMMANDS = {
    "install": ("repo", "install", "src:app"),
    "mirror": ("repo", "sync", "src", "--mirror", "-r", "~/" + WEB_ROOT),
}


def take_stopping_signals():
    """In the child: the stopping signals reach it, whatever the test runner ignores."""
    for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(stop, signal.SIG_DFL)


def staging_left(home):
    """The staging directories in the repository, at its root or in its package folders."""
    packages = os.path.join(home.repo, "packages")
    places = [home.repo] + [os.path.join(packages, id) for id in os.listdir(packages)
                            if os.path.isdir(os.path.join(packages, id))]
    return [os.path.join(place, name) for place in places for name in os.listdir(place)
            if name.startswith(STAGING_PREFIX)]


def stored_state(home):
    """Every directory below packages/, every file there with its bytes, and the index."""
    packages = os.path.join(home.repo, "packages")
    directories = sorted(os.path.relpath(root, packages) for root, _, _ in os.walk(packages))
    return directories, contents_below(packages), home.index()


class VersionsLandWholeOrNotAtAll(RoadTestCase):
    def test_a_failed_install_or_mirror_leaves_no_version_or_the_stored_one_whole(self):
        # An install checks each file while the next one downloads: a failure shows two files
        # after the first one.
        good = {"a.html": b"<h1>good</h1>", "m.html": b"<p>middle</p>", "z.bin": os.urandom(300000)}
        for command, args in STORING_COMMANDS.items():
            for failure, route in LATER_FILE_FAILURES.items():
                for stored in (False, True):
                    with self.subTest(command=command, failure=failure, stored=stored):
                        self.a_failure_changes_nothing(args, good, route, stored)

    def a_failure_changes_nothing(self, args, good, route, stored):
        upstream = Upstream(self, good)
        user = Home(self, "user-%d" % len(os.listdir(self.tmp)))
        user.use_sources([("src", upstream.server.base)])
        if stored:
            user.ok(*args)
            # Republished: the first file changed, and lands before the later one fails.
            upstream.files["a.html"] = b"<h1>republished</h1>"
            upstream.publish()
        before = stored_state(user)
        upstream.serve_file("z.bin", route)
        self.assertEqual(user.run(*args).returncode, 1)
        self.assertEqual(stored_state(user), before)
        self.assertEqual(staging_left(user), [])

    def test_a_republished_version_replaces_the_stored_one_whole(self):
        upstream = Upstream(self, {"a.html": b"first", "old.txt": b"listed before"})
        user = Home(self, "user")
        user.use_sources([("src", upstream.server.base)])
        user.ok("repo", "install", "src:app")
        upstream.files = {"a.html": b"second", "x.txt": b"x", ".x.txt.part": b"a file too"}
        upstream.publish()
        user.ok("repo", "install", "src:app")
        version_dir = os.path.join(user.repo, "packages", "app", "1.0")
        self.assertEqual(contents_below(version_dir),
                         dict(upstream.files, **{"metadata.json": upstream.manifest}))
        self.assertEqual(user.stored("app", "versions.txt"), b"1.0")

    def test_a_stopped_install_leaves_no_trace_and_a_killed_one_is_cleared_next(self):
        sent, release = threading.Event(), threading.Event()

        def stall(handler):
            handler.send_response(200)
            handler.send_header("Content-Length", "2000000")
            handler.end_headers()
            handler.wfile.write(b"x" * 1000000)
            handler.wfile.flush()
            sent.set()
            release.wait(30)

        good = {"index.html": b"i", "big.bin": b"x" * 2000000}
        upstream = Upstream(self, good)
        user = Home(self, "user")
        user.use_sources([("src", upstream.server.base)])
        cases = [(stop, stored) for stored in (False, True)
                 for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)]
        try:
            for stop, stored in cases:
                if stored:
                    upstream.files = dict(good)
                    upstream.publish()
                    user.ok("repo", "install", "src:app")
                    upstream.files["index.html"] = b"republished"
                    upstream.publish()
                before = stored_state(user)
                sent.clear()
                upstream.serve_file("big.bin", stall)
                process = subprocess.Popen(
                    [PKGR, "repo", "install", "src:app"], env=user.env(), cwd=user.path,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    preexec_fn=take_stopping_signals)
                self.assertTrue(sent.wait(30))
                # Stopped while the part received lies in the staging directory.
                self.assertTrue(eventually(lambda: any(
                    os.path.basename(name) == "big.bin"
                    for staging in staging_left(user) for name in files_below(staging)), 30))
                process.send_signal(stop)
                self.assertEqual(process.wait(timeout=30), -stop)
                self.assertEqual(stored_state(user), before, (stop, stored))
                self.assertEqual(staging_left(user), [], (stop, stored))
                self.assertEqual(files_below(os.path.join(user.path, ".cache", "lumora-pkgr")),
                                 ["metadata.json"])
            # Killed, a command leaves its staging directory; the next one clears it.
            sent.clear()
            process = subprocess.Popen([PKGR, "repo", "install", "src:app"], env=user.env(),
                                       cwd=user.path, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            self.assertTrue(sent.wait(30))
            self.assertTrue(eventually(lambda: staging_left(user), 30))
            process.kill()
            process.wait(timeout=30)
        finally:
            release.set()
        self.assertEqual(len(staging_left(user)), 1)
        user.ok("repo", "update", "--local")
        self.assertEqual(staging_left(user), [])


class CommandsAtOnce(RoadTestCase):
    def test_concurrent_adds_keep_every_package(self):
        home = Home(self, "home")
        home.ok("repo", "init", "~/" + WEB_ROOT)
        packages = []
        for n in range(100):
            directory = os.path.join(self.tmp, "p%03d" % n)
            files = {"index.html": b"package %d" % n}
            write(directory + "/index.html", files["index.html"])
            write(directory + "/metadata.json",
                  json.dumps(manifest_for("p%03d" % n, "1.0", files)))
            packages.append(directory)
        # Every package is added twice, all at once.
        processes = [subprocess.Popen([PKGR, "repo", "add", directory, "-r", home.repo],
                                      env=home.env(), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE)
                     for directory in packages * 2]
        for process in processes:
            self.assertEqual(process.wait(timeout=120), 0, process.stderr.read())
            process.stderr.close()
        ids = [entry["id"] for entry in home.index()["packages"]]
        self.assertEqual(sorted(ids), ["p%03d" % n for n in range(100)])
        for n in range(100):
            self.assertEqual(home.stored("p%03d" % n, "versions.txt"), b"1.0")

    def test_installs_into_two_repositories_at_once_each_get_their_package(self):
        both_asked = threading.Barrier(2, timeout=20)
        routes = {}
        entries = []
        for id in ("left", "right"):
            files = {"index.html": b"I am " + id.encode()}
            manifest = json.dumps(manifest_for(id, "1.0", files)).encode()
            prefix = "/packages/%s/1.0/" % id

            def slow_manifest(handler, manifest=manifest):
                # Both manifests are on their way at the same time, in two writes each.
                both_asked.wait()
                handler.send_response(200)
                handler.send_header("Content-Length", str(len(manifest)))
                handler.end_headers()
                handler.wfile.write(manifest[:40])
                handler.wfile.flush()
                time.sleep(0.3)
                handler.wfile.write(manifest[40:])

            routes[prefix + "metadata.json"] = slow_manifest
            routes[prefix + "index.html"] = lambda h, data=files["index.html"]: answer(h, 200, data)
            entries.append({"id": id, "name": id, "icon": "", "author": "a",
                            "latest_version": "1.0", "description": "d", "location": "." + prefix})
        routes["/index.json"] = lambda h: answer(
            h, 200, json.dumps({"packages": entries, "source": []}).encode())
        server = self.scripted(routes)

        home = Home(self, "home")  # one cache for both repositories
        repos = {}
        for id in ("left", "right"):
            repos[id] = os.path.join(home.path, id)
            home.ok("repo", "init", repos[id])
            write(os.path.join(repos[id], "config.toml"),
                  'cache_dir = "c"\n\n[[source]]\nid = "s"\nname = "s"\nurl = "%s"\n'
                  'require_https = false\n' % server.base)
            home.ok("repo", "update", "-r", repos[id])
        processes = {id: subprocess.Popen([PKGR, "repo", "install", "s:" + id, "-r", repos[id]],
                                          env=home.env(), stdout=subprocess.DEVNULL,
                                          stderr=subprocess.PIPE)
                     for id in repos}
        for id, process in processes.items():
            self.assertEqual(process.wait(timeout=60), 0, process.stderr.read())
            process.stderr.close()
            self.assertEqual(os.listdir(os.path.join(repos[id], "packages")), [id])
            self.assertEqual(read(os.path.join(repos[id], "packages", id, "1.0", "index.html")),
                             b"I am " + id.encode())

    def test_cleaning_another_repository_leaves_an_install_its_manifest(self):
        on_its_way, cleaned = threading.Event(), threading.Event()
        files = {"index.html": b"installed whole"}
        manifest = json.dumps(manifest_for("app", "1.0", files)).encode()

        def slow_manifest(handler):
            handler.send_response(200)
            handler.send_header("Content-Length", str(len(manifest)))
            handler.end_headers()
            handler.wfile.write(manifest[:40])
            handler.wfile.flush()
            on_its_way.set()
            cleaned.wait(30)
            handler.wfile.write(manifest[40:])

        entry = {"id": "app", "name": "app", "icon": "", "author": "a", "latest_version": "1.0",
                 "description": "d", "location": "./packages/app/1.0"}
        server = self.scripted({
            "/index.json": lambda h: answer(
                h, 200, json.dumps({"packages": [entry], "source": []}).encode()),
            "/packages/app/1.0/metadata.json": slow_manifest,
            "/packages/app/1.0/index.html": lambda h: answer(h, 200, files["index.html"])})
        home = Home(self, "home")  # one cache for both repositories
        installing, cleaning = (os.path.join(home.path, name) for name in ("installing", "other"))
        for repo in (installing, cleaning):
            home.ok("repo", "init", repo)
        write(os.path.join(installing, "config.toml"),
              '[[source]]\nid = "s"\nname = "s"\nurl = "%s"\nrequire_https = false\n'
              % server.base)
        home.ok("repo", "update", "-r", installing)
        cache = os.path.join(home.path, ".cache", "lumora-pkgr")
        write(os.path.join(cache, "metadata.json"), b"an earlier install's manifest")
        process = subprocess.Popen([PKGR, "repo", "install", "s:app", "-r", installing],
                                   env=home.env(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        try:
            self.assertTrue(on_its_way.wait(30))
            # Until the bytes sent reach the install, wherever it keeps them.
            eventually(lambda: len(os.listdir(cache)) > 1, 2)
            home.ok("repo", "clean", "-r", cleaning)
        finally:
            cleaned.set()
        self.assertEqual(process.wait(timeout=60), 0, process.stderr.read())
        process.stderr.close()
        self.assertEqual(read(os.path.join(installing, "packages/app/1.0/index.html")),
                         files["index.html"])
        self.assertEqual(read(os.path.join(cache, "metadata.json")), manifest)


if __name__ == "__main__":
    PKGR, CORE = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    run_tests(verbosity=2)
