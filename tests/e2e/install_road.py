"""The whole road of an application: a package is made and added to a repository that one
lumora-core serves; a second repository takes that server as its upstream source, updates
its index and installs the package; a second lumora-core serves the installed application.

Usage: install_road.py <lumora-pkgr> <lumora-core>"""

import json
import os
import subprocess
import sys
import tempfile
import unittest
import urllib.request

from support.core import Core
from support.processes import SESSION_SETTINGS, clean_environment
from support.runner import run_tests

PKGR = CORE = None


def environment(home):
    return clean_environment(SESSION_SETTINGS, HOME=home, NO_COLOR="1")


def get(url):
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open(url, timeout=10) as response:
        return response.status, response.read()


class InstallRoad(unittest.TestCase):
    def setUp(self):
        self.tmp = self.enterContext(tempfile.TemporaryDirectory(prefix="install-road-"))

    def pkgr(self, home, *args, cwd=None):
        result = subprocess.run([PKGR] + list(args), capture_output=True, timeout=120,
                                env=environment(home), cwd=cwd)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result.stdout.decode()

    def serve(self, home):
        core = Core.serving(CORE, environment(home))
        self.addCleanup(core.stop)
        return core

    def test_added_package_is_installed_from_a_served_repository_and_served_again(self):
        publisher = os.path.join(self.tmp, "publisher")
        user = os.path.join(self.tmp, "user")
        os.makedirs(publisher)
        os.makedirs(user)

        # The application package, made and hashed by lumora-pkgr itself.
        app = os.path.join(self.tmp, "work", "notes")
        self.pkgr(publisher, "app", "new", "notes", os.path.dirname(app))
        files = {"index.html": b"<!doctype html><title>notes</title>",
                 "assets/app.js": b"document.title += '!';",
                 "assets/\u56fe \u6807.svg": b"<svg/>"}
        for key, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(app, key)), exist_ok=True)
            with open(os.path.join(app, key), "wb") as f:
                f.write(data)
        os.remove(os.path.join(app, ".gitignore"))
        with open(os.path.join(app, "metadata.json")) as f:
            manifest = json.load(f)
        manifest["version"] = "1.0"
        with open(os.path.join(app, "metadata.json"), "w") as f:
            json.dump(manifest, f)
        for key in files:
            self.pkgr(publisher, "app", "add", key, cwd=app)

        # The publisher's web root is a repository holding the package, served by lumora-core.
        self.assertEqual(self.pkgr(publisher, "repo", "init", "~/.local/share/lumora"),
                         "已成功在 ~/.local/share/lumora 初始化应用仓库\n")
        self.assertEqual(self.pkgr(publisher, "repo", "add", app), "已成功添加软件包到仓库\n")
        upstream = self.serve(publisher)

        # The user's repository takes that server as its source.
        self.pkgr(user, "repo", "init", "~/.local/share/lumora")
        with open(os.path.join(user, ".local/share/lumora/config.toml"), "w") as f:
            f.write('cache_dir = "%s/cache"\n\n[[source]]\nid = "publisher"\nname = "P"\n'
                    'url = "%s/"\nenabled = true\nrequire_https = false\n' % (user, upstream.url()))
        # `repo update` alone would only show its help: the default repository is typed out.
        self.assertEqual(self.pkgr(user, "repo", "update", "-r", "~/.local/share/lumora/"),
                         "已成功更新源索引\n")
        with open(os.path.join(user, ".local/share/lumora/index.json")) as f:
            offered = json.load(f)["source"]
        self.assertEqual([(e["id"], e["latest_version"], e["location"]) for e in offered],
                         [("notes", "1.0", upstream.url("/packages/notes/1.0"))])
        self.assertEqual(self.pkgr(user, "repo", "install", "notes"),
                         "已成功安装软件包 notes\n")

        # The installed application is what a second lumora-core serves.
        served = self.serve(user)
        for key, data in files.items():
            url = served.url("/packages/notes/1.0/" + urllib.request.quote(key))
            self.assertEqual(get(url), (200, data), key)
        with open(os.path.join(user, ".local/share/lumora/packages/notes/versions.txt")) as f:
            self.assertEqual(f.read(), "1.0")


if __name__ == "__main__":
    PKGR, CORE = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    run_tests(verbosity=2)
