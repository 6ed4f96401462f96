"""fetch_index and download_file against real servers on loopback: a scripted server for
statuses, redirects, lengths and charsets, nginx over HTTP and HTTPS, a forwarding proxy.

Usage: net_download_test.py <net_probe>"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

from support.ports import free_port
from support.processes import DOWNLOAD_SETTINGS, clean_environment, run_measured
from support.runner import run_tests
from support.upstreams import (CertificateAuthority, ForwardingProxy, Nginx, ScriptedServer, answer,
                               answer_chunked, answer_cut_short, answer_long, redirect)

PROBE = None


def probe(*args, env=None, cwd=None):
    return subprocess.run([PROBE] + list(args), capture_output=True, timeout=60,
                          env=env or clean_environment(DOWNLOAD_SETTINGS), cwd=cwd)


def redirect_chain(handler):
    hops = int(handler.path.rsplit("/", 1)[1])
    if hops == 0:
        answer(handler, 200, b'{"arrived": true}', [("Content-Type", "application/json")])
    else:
        redirect(handler, "/hops/%d" % (hops - 1))


INDEX_UTF16 = '{"名": "ünï", "n": [1, 2.5, null]}'.encode("utf-16-le")

DOCUMENT_LIMIT = 64 << 20


def padded_array(length):
    """An empty JSON array padded with spaces to `length` bytes."""
    return b"[" + b" " * (length - 2) + b"]"


class ScriptedUpstream(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        routes = {
            "/missing": lambda h: answer(h, 404, b"{}"),
            "/teapot": lambda h: answer(h, 418, b"{}"),
            "/odd": lambda h: answer(h, 599, b"{}", reason="Whatever"),
            "/thousand": lambda h: answer(h, 200, bytes(range(250)) * 4),
            "/short": lambda h: answer_cut_short(h, 100, b"0123456789"),
            "/chunked": lambda h: answer_chunked(h, [b"abc", b"defg", b"h" * 5000]),
            "/empty": lambda h: answer(h, 200, b""),
            "/utf16": lambda h: answer(h, 200, INDEX_UTF16,
                                       [("Content-Type", "application/json; charset=utf-16le")]),
            "/unknown-charset": lambda h: answer(
                h, 200, '{"a": "ü"}'.encode(), [("Content-Type", "application/json; charset=x-no")]),
            "/bom": lambda h: answer(h, 200, b'\xef\xbb\xbf{"a": 1}',
                                     [("Content-Type", "application/json; charset=utf-16le")]),
            "/invalid-utf8": lambda h: answer(h, 200, b'["a\xffb"]'),
            "/two": lambda h: answer(h, 200, b'{"a": 1} {"b": 2}'),
            "/unsorted": lambda h: answer(h, 200, b'{"b": 1, "a": {"d": 1, "c": 2}, "b": 3}'),
            "/中 x.txt": lambda h: answer(h, 200, b"wide"),
        }
        for hops in range(12):
            routes["/hops/%d" % hops] = redirect_chain
        at_limit, over = padded_array(DOCUMENT_LIMIT), padded_array(DOCUMENT_LIMIT + 1)
        routes.update({
            "/doc/at-limit": lambda h: answer(h, 200, at_limit),
            "/doc/at-limit-chunked": lambda h: answer_chunked(h, [at_limit]),
            "/doc/over": lambda h: answer(h, 200, over),
            "/doc/over-chunked": lambda h: answer_chunked(h, [over]),
            "/doc/gibibyte": lambda h: answer_long(h, 1 << 30, announce=True),
            "/doc/gibibyte-chunked": lambda h: answer_long(h, 1 << 30, announce=False),
        })
        cls.server = ScriptedServer(routes)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def url(self, path):
        return self.server.base + path

    def test_status_outside_2xx_fails_with_its_reason_and_writes_nothing(self):
        for path, text in (("/missing", "404 Not Found"), ("/teapot", "418 I'm a teapot"),
                           ("/odd", "599 <unknown status code>")):
            result = probe("fetch", self.url(path))
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr.decode(), "Error: HTTP请求失败: %s\n" % text)
            with tempfile.TemporaryDirectory() as tmp:
                result = probe("download", self.url(path), os.path.join(tmp, "a", "b.txt"))
                self.assertEqual(result.stderr.decode(), "Error: HTTP请求失败: %s\n" % text)
                self.assertEqual(os.listdir(tmp), [])

    def test_ten_redirects_are_followed_and_eleven_fail(self):
        result = probe("fetch", self.url("/hops/10"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b'{"arrived":true}\n')
        with tempfile.TemporaryDirectory() as tmp:
            target = os.path.join(tmp, "d", "x.json")
            result = probe("download", self.url("/hops/11"), target)
            self.assertEqual(result.returncode, 1)
            self.assertIn("redirect", result.stderr.decode().lower())
            self.assertEqual(os.listdir(tmp), [])

    def test_download_saves_the_body_and_shows_progress_only_for_a_known_length(self):
        cases = (("/thousand", bytes(range(250)) * 4, "\r下载进度: 100%\n\n"),
                 ("/chunked", b"abcdefg" + b"h" * 5000, ""),
                 ("/empty", b"", ""))
        for path, body, progress in cases:
            with tempfile.TemporaryDirectory() as tmp:
                target = os.path.join(tmp, "saved")
                with open(target, "wb") as f:
                    f.write(b"older and longer content" * 1000)
                result = probe("download", self.url(path), target)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr.decode(), progress, path)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), body, path)

    def test_a_body_cut_short_fails_and_leaves_the_older_file(self):
        self.assertTrue(probe("fetch", self.url("/short")).stderr.startswith(
            b"Error: error reading response body"))
        with tempfile.TemporaryDirectory() as tmp:
            os.mkdir(os.path.join(tmp, "d"))
            target = os.path.join(tmp, "d", "short")
            with open(target, "wb") as f:
                f.write(b"the good file")
            result = probe("download", self.url("/short"), target)
            self.assertEqual(result.returncode, 1)
            self.assertTrue(result.stderr.startswith(b"Error: error reading response body"))
            self.assertEqual(os.listdir(os.path.join(tmp, "d")), ["short"])
            with open(target, "rb") as f:
                self.assertEqual(f.read(), b"the good file")

    def test_download_creates_missing_parents_of_a_relative_path(self):
        with tempfile.TemporaryDirectory() as tmp:
            result = probe("download", self.url("/thousand"), "a/b/c.txt", cwd=tmp)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(os.path.getsize(os.path.join(tmp, "a", "b", "c.txt")), 1000)

    def test_download_refuses_paths_without_a_usable_parent(self):
        for path in ("", "/"):
            result = probe("download", self.url("/thousand"), path)
            self.assertEqual(result.stderr.decode(), "Error: 无法获取父目录\n")
        with tempfile.TemporaryDirectory() as tmp:
            blocker = os.path.join(tmp, "file")
            open(blocker, "w").close()
            result = probe("download", self.url("/thousand"), os.path.join(blocker, "x", "y"))
            self.assertEqual(result.returncode, 1)
            self.assertRegex(result.stderr.decode(), r"^Error: .* \(os error \d+\)\n$")

    def test_only_http_and_https_urls_can_succeed(self):
        with tempfile.TemporaryDirectory() as tmp:
            for url in ("/etc/hostname", "file:///etc/hostname", "ftp://127.0.0.1/x", "nonsense"):
                result = probe("download", url, os.path.join(tmp, "d", "x"))
                self.assertEqual(result.returncode, 1, url)
                self.assertTrue(result.stderr.startswith(b"Error: "), url)
            self.assertEqual(os.listdir(tmp), [])

    def test_keys_with_spaces_and_non_ascii_are_sent_percent_encoded(self):
        with tempfile.TemporaryDirectory() as tmp:
            target = os.path.join(tmp, "x")
            result = probe("download", self.url("/中 x.txt"), target)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), b"wide")

    def test_mirror_requiring_https_refuses_other_urls_before_creating_anything(self):
        with tempfile.TemporaryDirectory() as tmp:
            mirror = os.path.join(tmp, "mirror")
            for url in ("HTTPS://127.0.0.1/", self.server.base):
                result = probe("mirror", url, "true", "true", mirror)
                self.assertEqual(result.stderr.decode(),
                                 "Error: 源配置要求使用HTTPS，但提供的URL不是HTTPS\n")
            self.assertEqual(os.listdir(tmp), [])

    def test_the_request_is_a_plain_get(self):
        self.server.requests.clear()
        probe("fetch", self.url("/unsorted"))
        path, headers = self.server.requests[-1]
        names = {name.lower(): value for name, value in headers.items()}
        self.assertEqual(names.get("accept"), "*/*")
        self.assertNotIn("user-agent", names)
        self.assertNotIn("accept-encoding", names)

    def test_fetch_decodes_by_charset_and_byte_order_mark(self):
        cases = (("/utf16", {"n": [1, 2.5, None], "名": "ünï"}),
                 ("/unknown-charset", {"a": "ü"}),
                 ("/bom", {"a": 1}),
                 ("/invalid-utf8", ["a\ufffdb"]))
        for path, value in cases:
            result = probe("fetch", self.url(path))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(json.loads(result.stdout), value, path)

    def test_fetch_sorts_members_and_keeps_the_last_of_a_repeated_name(self):
        result = probe("fetch", self.url("/unsorted"))
        self.assertEqual(result.stdout, b'{"a":{"c":2,"d":1},"b":3}\n')

    def test_a_document_past_64_mib_is_refused_announced_or_not_without_holding_it(self):
        cases = (("/doc/at-limit", False), ("/doc/at-limit-chunked", False),
                 ("/doc/over", True), ("/doc/over-chunked", True),
                 ("/doc/gibibyte", True), ("/doc/gibibyte-chunked", True))
        for path, refused in cases:
            result = run_measured([PROBE, "fetch", self.url(path)],
                                  env=clean_environment(DOWNLOAD_SETTINGS))
            if refused:
                self.assertEqual((result.returncode, result.stderr.decode()),
                                 (1, "Error: 文档超过 64 MiB 的大小上限: %s\n" % self.url(path)))
                self.assertLessEqual(result.peak_rss_kib, 160 << 10, path)
            else:
                self.assertEqual((result.returncode, result.stdout), (0, b"[]\n"), path)
        # A file is not held in memory and has no limit.
        with tempfile.TemporaryDirectory() as tmp:
            target = os.path.join(tmp, "over")
            result = probe("download", self.url("/doc/over-chunked"), target)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(os.path.getsize(target), DOCUMENT_LIMIT + 1)

    def test_fetch_refuses_a_second_document(self):
        result = probe("fetch", self.url("/two"))
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr.decode(),
                         r"^Error: trailing characters at line 1 column \d+\n$")


class NginxUpstream(unittest.TestCase):
    """nginx serving a directory over HTTP and HTTPS; the HTTPS side is trusted only
    through SSL_CERT_FILE."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="pkgr-nginx-"))
        cls.root = os.path.join(cls.tmp, "www")
        os.makedirs(os.path.join(cls.root, "packages"))
        with open(os.path.join(cls.root, "index.json"), "w") as f:
            json.dump({"packages": [], "source": []}, f)
        cls.blob = os.urandom(300_000)
        with open(os.path.join(cls.root, "packages", "blob.bin"), "wb") as f:
            f.write(cls.blob)
        cls.ca = CertificateAuthority(cls.tmp, "trusted")
        cls.stranger = CertificateAuthority(cls.tmp, "stranger")
        good = cls.ca.issue("loopback", "IP:127.0.0.1,DNS:localhost")
        misnamed = cls.ca.issue("elsewhere", "DNS:elsewhere.example")
        cls.http_port, cls.https_port, cls.misnamed_port = free_port(), free_port(), free_port()
        cls.nginx = Nginx(cls.tmp, [(cls.http_port, cls.root, None),
                                    (cls.https_port, cls.root, good),
                                    (cls.misnamed_port, cls.root, misnamed)])
        cls.proxy = ForwardingProxy()

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()
        cls.nginx.stop()

    def test_http_fetch_and_download(self):
        url = "http://127.0.0.1:%d" % self.http_port
        result = probe("fetch", url + "/index.json")
        self.assertEqual(result.stdout, b'{"packages":[],"source":[]}\n')
        with tempfile.TemporaryDirectory() as tmp:
            target = os.path.join(tmp, "blob")
            result = probe("download", url + "/packages/blob.bin", target)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr.decode(), "\r下载进度: 100%\n\n")
            with open(target, "rb") as f:
                self.assertEqual(f.read(), self.blob)

    def test_https_needs_a_trusted_certificate_for_the_host(self):
        trusted = clean_environment(DOWNLOAD_SETTINGS, SSL_CERT_FILE=self.ca.certificate)
        good = "https://127.0.0.1:%d/index.json" % self.https_port
        self.assertEqual(probe("fetch", good, env=trusted).returncode, 0)
        self.assertEqual(probe("fetch", good.replace("127.0.0.1", "localhost"),
                               env=trusted).returncode, 0)
        failing = (
            ("untrusted CA", good,
             clean_environment(DOWNLOAD_SETTINGS, SSL_CERT_FILE=self.stranger.certificate)),
            ("system CAs only", good, clean_environment(DOWNLOAD_SETTINGS)),
            ("missing file ignored", good,
             clean_environment(DOWNLOAD_SETTINGS, SSL_CERT_FILE="/nonexistent.pem")),
            ("wrong host name", "https://127.0.0.1:%d/index.json" % self.misnamed_port, trusted),
        )
        for case, url, env in failing:
            with tempfile.TemporaryDirectory() as tmp:
                result = probe("download", url, os.path.join(tmp, "d", "x"), env=env)
                self.assertEqual(result.returncode, 1, case)
                self.assertTrue(result.stderr.startswith(b"Error: error sending request"), case)
                self.assertEqual(os.listdir(tmp), [], case)

    def test_http_proxy_from_the_environment(self):
        url = "http://127.0.0.1:%d/index.json" % self.http_port
        cases = (
            ("HTTP_PROXY", {"HTTP_PROXY": self.proxy.url}, True),
            ("http_proxy", {"http_proxy": self.proxy.url}, True),
            ("ALL_PROXY", {"ALL_PROXY": self.proxy.url}, True),
            ("HTTPS_PROXY is not for http", {"HTTPS_PROXY": self.proxy.url}, False),
            ("CGI", {"HTTP_PROXY": self.proxy.url, "REQUEST_METHOD": "GET"}, False),
            ("cgi, lower case", {"http_proxy": self.proxy.url, "REQUEST_METHOD": "POST"}, False),
            ("NO_PROXY", {"HTTP_PROXY": self.proxy.url, "NO_PROXY": "127.0.0.0/8"}, False),
        )
        for case, variables, proxied in cases:
            self.proxy.requests.clear()
            result = probe("fetch", url, env=clean_environment(DOWNLOAD_SETTINGS, **variables))
            self.assertEqual(result.returncode, 0, (case, result.stderr))
            self.assertEqual(result.stdout, b'{"packages":[],"source":[]}\n', case)
            self.assertEqual(self.proxy.requests, [url] if proxied else [], case)

    def test_https_through_the_proxy_is_tunnelled_and_still_verified(self):
        url = "https://127.0.0.1:%d/index.json" % self.https_port
        self.proxy.requests.clear()
        env = clean_environment(DOWNLOAD_SETTINGS, HTTPS_PROXY=self.proxy.url,
                                SSL_CERT_FILE=self.ca.certificate)
        result = probe("fetch", url, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.proxy.requests, ["CONNECT 127.0.0.1:%d" % self.https_port])
        env["SSL_CERT_FILE"] = self.stranger.certificate
        self.assertEqual(probe("fetch", url, env=env).returncode, 1)


if __name__ == "__main__":
    PROBE = sys.argv.pop(1)
    run_tests(verbosity=2)
