"""Where a repository's files lie: packages/ on another file system (through a link or as a
mount), a small file system that fills up, an overlay that will not move a directory of its
lower layer, and file systems that refuse renameat2's flags as network and FUSE ones do (a
shim preloaded into lumora-pkgr). A stored version lands whole or stays as it was, and a
failure says what it failed to write or move. The mounts need root: elsewhere every test
skips.

Usage: file_systems_test.py <lumora-pkgr> <rename_flags_refused shim>"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from support.file_tree import contents_below
from support.processes import DOWNLOAD_SETTINGS, clean_environment
from support.runner import run_tests
from support.upstreams import ScriptedServer, answer

PKGR = SHIM = None
STAGING_PREFIX = ".lumora-pkgr-staging-"
PAGE = os.sysconf("SC_PAGE_SIZE")
NO_SPACE = "No space left on device (os error 28)"

# A version 1.0 as first stored, and as stored again: a file changed, one gone, one new.
FIRST = {"index.html": b"<h1>first</h1>", "gone.txt": b"listed once", "js/app.js": b"1" * 5000}
SECOND = {"index.html": b"<h1>second</h1>", "js/app.js": b"2" * 9000, "new/deep.txt": b"new"}


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def manifest_for(files):
    return json.dumps({"name": "app", "id": "app", "version": "1.0", "description": "d",
                       "icon": "", "author": "a", "type": "webapp", "category": "utility",
                       "permissions": [], "entry": "index.html",
                       "all_files": {key: sha256(data) for key, data in files.items()}}).encode()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pages(files):
    """The pages that tmpfs gives these files; directories take none."""
    return sum(-(-len(data) // PAGE) for data in files.values())


def mount(test, *args):
    """Mounts as `mount` is told, unmounted when the test ends; skips where that cannot be."""
    if os.geteuid() != 0:
        test.skipTest("mounting needs root")
    result = subprocess.run(["mount"] + list(args), capture_output=True)
    if result.returncode != 0:
        test.skipTest("cannot mount: " + result.stderr.decode().strip())
    test.addCleanup(subprocess.run, ["umount", "-l", args[-1]], capture_output=True)


def mount_tmpfs(test, path, size):
    os.makedirs(path, exist_ok=True)
    mount(test, "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", path)


class Repository:
    """A repository made by `repo init`, whose one source is a scripted server offering the
    package app 1.0; the package folder `app` beside it is what `repo add` stores."""

    def __init__(self, test, path, server):
        self.test = test
        self.path = path
        self.source = os.path.join(test.tmp, "source-app")
        self.env = clean_environment(DOWNLOAD_SETTINGS, HOME=os.path.join(test.tmp, "home"),
                                     XDG_CACHE_HOME=os.path.join(test.tmp, "cache"))
        self.server = server
        init = subprocess.run([PKGR, "repo", "init", path], capture_output=True, env=self.env)
        test.assertEqual(init.returncode, 0, init.stderr.decode())
        with open(os.path.join(path, "config.toml"), "w") as f:
            f.write('[[source]]\nid = "src"\nname = "src"\nurl = "%s"\nrequire_https = false\n'
                    % server.base)

    def run(self, *args, env=None):
        return subprocess.run([PKGR] + list(args) + ["-r", self.path], capture_output=True,
                              timeout=60, env=dict(self.env, **(env or {})))

    def ok(self, *args, env=None):
        result = self.run(*args, env=env)
        self.test.assertEqual(result.returncode, 0, result.stderr.decode())
        return result

    def offer(self, files):
        """The package app 1.0 with these files, in the folder `repo add` takes and at the
        source, whose index lists it for sync --mirror and, after the `repo update` run
        here, for install."""
        shutil.rmtree(self.source, ignore_errors=True)
        for key, data in files.items():
            write(os.path.join(self.source, key), data)
        write(os.path.join(self.source, "metadata.json"), manifest_for(files))
        routes = {"/packages/app/1.0/" + key: data for key, data in files.items()}
        routes["/packages/app/1.0/metadata.json"] = manifest_for(files)
        entry = {"id": "app", "name": "app", "icon": "", "author": "a", "latest_version": "1.0",
                 "description": "d", "location": "./packages/app/1.0"}
        at_source = dict(entry, location=self.server.base + "/packages/app/1.0")
        routes["/index.json"] = json.dumps({"packages": [entry], "source": [at_source]}).encode()
        self.server.routes.clear()
        self.server.routes.update(
            {path: (lambda h, body=body: answer(h, 200, body)) for path, body in routes.items()})
        self.ok("repo", "update")

    def store(self, command, env=None):
        """Runs the command that stores the version offered: add, install or mirror."""
        args = {"add": ("repo", "add", self.source), "install": ("repo", "install", "src:app"),
                "mirror": ("repo", "sync", "src", "--mirror")}[command]
        return self.run(*args, env=env)

    def stored(self):
        """Every file below packages/, and the index."""
        with open(os.path.join(self.path, "index.json")) as f:
            return contents_below(os.path.join(self.path, "packages")), json.load(f)

    def version(self):
        return contents_below(os.path.join(self.path, "packages", "app", "1.0"))

    def staging_pattern(self):
        """A regular expression for the path of a staging directory of the package app."""
        return re.escape(os.path.join(self.path, "packages", "app", STAGING_PREFIX)) + r"\d+-\d+"

    def staging_left(self):
        packages = os.path.join(self.path, "packages")
        places = [self.path] + [os.path.join(packages, name) for name in os.listdir(packages)]
        return [name for place in places if os.path.isdir(place)
                for name in os.listdir(place) if name.startswith(STAGING_PREFIX)]


def stored_version(files):
    return dict(files, **{"metadata.json": manifest_for(files)})


class FileSystemTestCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.tmp = self.enterContext(tempfile.TemporaryDirectory(prefix="pkgr-fs-"))
        self.server = ScriptedServer({})
        self.addCleanup(self.server.stop)

    def repository(self, path=None):
        return Repository(self, path or os.path.join(self.tmp, "repo"), self.server)

    def assertReport(self, result, report):
        """The error report, the last thing on standard error, after any progress."""
        stderr = result.stderr.decode()
        self.assertEqual(result.returncode, 1, stderr)
        self.assertEqual(stderr[stderr.rfind("Error: "):], report)

    def assertRecorded(self, repo, recorded):
        packages, index = repo.stored()
        self.assertEqual("app/versions.txt" in packages, recorded)
        self.assertEqual([entry["id"] for entry in index["packages"]], ["app"] if recorded else [])


class PackagesOnAnotherFileSystem(FileSystemTestCase):
    """A web root whose packages live on a bigger disk: packages/ or packages/<id> is a link
    to, or a mount of, another file system than the repository's root."""

    def lay_out(self, layout, repo):
        other = repo.path + "-other"
        mount_tmpfs(self, other, 16 << 20)
        packages = os.path.join(repo.path, "packages")
        if layout == "packages linked":
            os.rmdir(packages)
            os.symlink(other, packages)
        elif layout == "package folder linked":
            os.symlink(other, os.path.join(packages, "app"))
        else:
            mount_tmpfs(self, packages, 16 << 20)

    def test_every_command_stores_a_version_whole_across_file_systems(self):
        for layout in ("packages linked", "package folder linked", "packages mounted"):
            for command in ("add", "install", "mirror"):
                with self.subTest(layout=layout, command=command):
                    repo = self.repository(os.path.join(self.tmp, layout + " " + command))
                    self.lay_out(layout, repo)
                    for files in (FIRST, SECOND):
                        repo.offer(files)
                        result = repo.store(command)
                        self.assertEqual(result.returncode, 0, result.stderr.decode())
                        self.assertEqual(repo.version(), stored_version(files))
                    self.assertRecorded(repo, command != "mirror")
                    self.assertEqual(repo.staging_left(), [])


class AFullFileSystem(FileSystemTestCase):
    """A repository on a 2 MiB file system, filled so that what a command writes just fits or
    just does not: a failure names the file and leaves every stored version as it was."""

    def setUp(self):
        super().setUp()
        mount_tmpfs(self, os.path.join(self.tmp, "small"), 2 << 20)

    def run_filled(self, repo, leave, command):
        """Runs the command with `leave` pages free on the repository's file system."""
        filler = repo.path + "-filler"
        write(filler, b"f" * (os.statvfs(repo.path).f_bavail - leave) * PAGE)
        try:
            self.assertEqual(os.statvfs(repo.path).f_bavail, leave)
            return repo.store(command)
        finally:
            os.remove(filler)

    def check(self, command, stored, leave):
        """Stores SECOND over `stored` (nothing or FIRST) with `leave` pages free; returns the
        repository and the result, having checked that nothing changed, and that a first
        version left not even its package folder."""
        name = "%s-over-%s" % (command, "stored" if stored else "nothing")
        repo = self.repository(os.path.join(self.tmp, "small", name))
        if stored:
            repo.offer(stored)
            self.assertEqual(repo.store(command).returncode, 0)
        repo.offer(SECOND)
        before = repo.stored()
        result = self.run_filled(repo, leave, command)
        self.assertEqual(repo.stored(), before)
        self.assertEqual(repo.staging_left(), [])
        if not stored:
            self.assertEqual(os.listdir(os.path.join(repo.path, "packages")), [])
        return repo, result

    def test_records_that_cannot_be_written_leave_the_stored_version(self):
        # The new build takes every page left: the new index.json finds none.
        for command in ("add", "install"):
            for stored in ({}, FIRST):
                with self.subTest(command=command, stored=bool(stored)):
                    repo, result = self.check(command, stored, pages(stored_version(SECOND)))
                    self.assertReport(result, "Error: 无法写入文件: %s/index.json\n\n"
                                      "Caused by:\n    %s\n" % (repo.path, NO_SPACE))

    def test_a_build_that_does_not_fit_names_the_file(self):
        # The files are copied or downloaded in the order of their keys: the last finds no page.
        prefixes = {"add": "", "install": "下载失败: ", "mirror": "镜像同步失败: "}
        for command, prefix in prefixes.items():
            for stored in ({}, FIRST):
                with self.subTest(command=command, stored=bool(stored)):
                    repo, result = self.check(command, stored, pages(SECOND) - 1)
                    staged = repo.staging_pattern() + r"/new/1\.0/new/deep\.txt"
                    self.assertRegex(result.stderr.decode(), r"Error: %s无法写入文件: %s\n\n"
                                     r"Caused by:\n    %s\n$" % (prefix, staged,
                                                               re.escape(NO_SPACE)))


class AnOverlayThatWillNotMoveALowerDirectory(FileSystemTestCase):
    def test_a_refused_move_says_so_and_keeps_the_stored_version(self):
        lower, upper, work = (os.path.join(self.tmp, name) for name in ("lower", "upper", "work"))
        repo = self.repository(os.path.join(lower, "repo"))
        repo.offer(FIRST)
        self.assertEqual(repo.store("add").returncode, 0)
        os.makedirs(upper)
        os.makedirs(work)
        merged = os.path.join(self.tmp, "merged")
        os.makedirs(merged)
        layers = "lowerdir=%s,upperdir=%s,workdir=%s" % (lower, upper, work)
        mount(self, "-t", "overlay", "-o", layers, "overlay", merged)
        repo.path = os.path.join(merged, "repo")
        before = repo.stored()
        repo.offer(SECOND)
        result = repo.store("add")
        version_dir = os.path.join(repo.path, "packages", "app", "1.0")
        staged = repo.staging_pattern() + r"/new/1\.0"
        self.assertRegex(result.stderr.decode(), r"^Error: 无法将 %s 移动到 %s\n\nCaused by:\n"
                         r"    Invalid cross-device link \(os error 18\)\n$"
                         % (staged, re.escape(version_dir)))
        self.assertEqual(repo.stored(), before)
        self.assertEqual(repo.staging_left(), [])


class FileSystemsWithoutRenameFlags(FileSystemTestCase):
    """renameat2's flags refused, as on NFS or FUSE: plain renames under the repository's
    lock put a version in place whole, and the next command repairs a killed one's."""

    def shimmed(self, **values):
        # The sanitizers' runtime wants to come first; the shim comes before it here.
        return dict(LD_PRELOAD=SHIM, ASAN_OPTIONS="verify_asan_link_order=0", **values)

    def test_every_command_stores_and_replaces_a_version_whole(self):
        for command in ("add", "install", "mirror"):
            with self.subTest(command=command):
                repo = self.repository(os.path.join(self.tmp, command))
                for files in (FIRST, SECOND):
                    repo.offer(files)
                    result = repo.store(command, env=self.shimmed())
                    self.assertEqual(result.returncode, 0, result.stderr.decode())
                    self.assertEqual(repo.version(), stored_version(files))
                self.assertRecorded(repo, command != "mirror")
                self.assertEqual(repo.staging_left(), [])
                if command != "mirror":
                    self.assertEqual(read(os.path.join(repo.path, "packages/app/versions.txt")),
                                     b"1.0")

    def test_a_command_killed_between_the_renames_is_repaired_by_the_next(self):
        # Killed once the stored copy is aside, and once the new one has taken its place.
        for kill_at, lands in ((1, FIRST), (2, SECOND)):
            with self.subTest(kill_at=kill_at):
                repo = self.repository(os.path.join(self.tmp, "killed-%d" % kill_at))
                repo.offer(FIRST)
                self.assertEqual(repo.store("add").returncode, 0)
                repo.offer(SECOND)
                result = repo.store("add", env=self.shimmed(RENAME_SHIM_KILL_AT=str(kill_at)))
                self.assertEqual(result.returncode, -9, result.stderr.decode())
                version_dir = os.path.join(repo.path, "packages", "app", "1.0")
                self.assertEqual(os.path.exists(version_dir), kill_at == 2)
                repo.ok("repo", "update", "--local", env=self.shimmed())
                self.assertEqual(repo.version(), stored_version(lands))
                self.assertEqual(repo.staging_left(), [])


if __name__ == "__main__":
    PKGR, SHIM = sys.argv[1], os.path.abspath(sys.argv[2])
    del sys.argv[1:3]
    run_tests(verbosity=2)
