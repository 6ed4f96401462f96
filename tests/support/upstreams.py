"""Upstreams on loopback for the download tests: nginx over HTTP and HTTPS, a throwaway CA,
a scripted HTTP server for answers nginx can't give on cue, a forwarding proxy, and a port that
counts who connects to it."""

import http.client
import http.server
import os
import select
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

from support.ports import wait_for_port
from support.processes import stop


class CertificateAuthority:
    """A CA made with the openssl CLI, and server certificates signed by it."""

    def __init__(self, directory, name):
        self.directory = directory
        self.certificate = os.path.join(directory, name + "-ca.pem")
        self.key = os.path.join(directory, name + "-ca.key")
        self._openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", self.key, "-out", self.certificate, "-days", "2",
                      "-subj", "/CN=" + name + " test CA",
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def issue(self, name, alt_names):
        """A server certificate and key for the subjectAltName list, e.g. "IP:127.0.0.1"."""
        key = os.path.join(self.directory, name + ".key")
        request = os.path.join(self.directory, name + ".csr")
        certificate = os.path.join(self.directory, name + ".pem")
        extensions = os.path.join(self.directory, name + ".ext")
        with open(extensions, "w") as f:
            f.write("subjectAltName=%s\nextendedKeyUsage=serverAuth\n" % alt_names)
        self._openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-keyout", key, "-out", request, "-subj", "/CN=" + name)
        self._openssl("x509", "-req", "-in", request, "-CA", self.certificate, "-CAkey", self.key,
                      "-set_serial", str(int(time.time() * 1000)), "-days", "2",
                      "-extfile", extensions, "-out", certificate)
        return certificate, key

    @staticmethod
    def _openssl(*args):
        subprocess.run(("openssl",) + args, check=True, capture_output=True, timeout=60)


class Nginx:
    """nginx in one process as the current user, with its prefix, pid file, logs and temp
    directories in a directory of its own. `servers` lists (port, root, tls) where tls is
    None or a (certificate, key) pair."""

    def __init__(self, directory, servers):
        self.directory = directory
        lines = [
            "daemon off;", "master_process off;",
            "pid %s/nginx.pid;" % directory, "error_log %s/error.log;" % directory,
            "events { worker_connections 256; }",
            "http {", "  access_log off;", "  types { application/json json; text/html html; }",
            "  default_type application/octet-stream;",
        ]
        for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"):
            lines.append("  %s_temp_path %s/%s;" % (kind, directory, kind))
        for port, root, tls in servers:
            lines.append("  server {")
            if tls is None:
                lines.append("    listen 127.0.0.1:%d;" % port)
            else:
                lines.append("    listen 127.0.0.1:%d ssl;" % port)
                lines.append("    ssl_certificate %s;" % tls[0])
                lines.append("    ssl_certificate_key %s;" % tls[1])
            lines.append("    root %s;" % root)
            lines.append("  }")
        lines.append("}")
        self.config = os.path.join(directory, "nginx.conf")
        with open(self.config, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.process = subprocess.Popen(["nginx", "-p", directory, "-c", self.config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for port, _, _ in servers:
            wait_for_port(port, self.process)

    def stop(self):
        stop(self.process)


class _QuietServer(http.server.ThreadingHTTPServer):
    """A client that hangs up mid-answer is part of what the tests script."""

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class ScriptedServer:
    """HTTP/1.1 on loopback answering each path as a test scripted it: `routes` maps a path
    to a function(handler) that writes the whole answer. With `tls`, a (certificate, key)
    pair, it speaks HTTPS."""

    def __init__(self, routes, tls=None):
        self.routes = routes
        self.requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                owner.requests.append((self.path, dict(self.headers)))
                route = owner.routes.get(urllib.parse.unquote(self.path.split("?")[0]))
                if route is None:
                    answer(self, 404, b"not here")
                else:
                    route(self)

            def log_message(self, *args):
                pass

        self.server = _QuietServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        if tls is not None:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.base = "%s://127.0.0.1:%d" % ("http" if tls is None else "https", self.port)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def answer(handler, status, body, headers=(), reason=None):
    """A whole response with a Content-Length."""
    handler.send_response(status, reason)
    for name, value in headers:
        handler.send_header(name, value)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


def answer_cut_short(handler, length, sent):
    """A head that announces `length` bytes, then only `sent` before the connection closes."""
    handler.send_response(200)
    handler.send_header("Content-Length", str(length))
    handler.end_headers()
    handler.wfile.write(sent)
    handler.close_connection = True


def _chunk(data):
    # Joined rather than %-formatted, which is slow for large data.
    return b"%x\r\n" % len(data) + data + b"\r\n"


def answer_chunked(handler, chunks, headers=()):
    handler.send_response(200)
    for name, value in headers:
        handler.send_header(name, value)
    handler.send_header("Transfer-Encoding", "chunked")
    handler.end_headers()
    for chunk in chunks:
        handler.wfile.write(_chunk(chunk))
    handler.wfile.write(b"0\r\n\r\n")


def answer_long(handler, size, announce, block=b" " * (1 << 20)):
    """A body of `size` bytes, `block` after `block` (size a multiple of it), announced by a
    Content-Length or sent chunked."""
    handler.send_response(200)
    if announce:
        handler.send_header("Content-Length", str(size))
    else:
        handler.send_header("Transfer-Encoding", "chunked")
    handler.end_headers()
    piece = block if announce else _chunk(block)
    for _ in range(size // len(block)):
        handler.wfile.write(piece)
    if not announce:
        handler.wfile.write(b"0\r\n\r\n")


def redirect(handler, location, status=302):
    handler.send_response(status)
    handler.send_header("Location", location)
    handler.send_header("Content-Length", "0")
    handler.end_headers()


class ForwardingProxy:
    """A forward proxy that relays absolute-form GETs and tunnels CONNECTs, recording the
    target of each request."""

    def __init__(self):
        self.requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                owner.requests.append(self.path)
                target = http.client.urlsplit(self.path)
                upstream = http.client.HTTPConnection(target.hostname, target.port or 80,
                                                      timeout=10)
                path = target.path + ("?" + target.query if target.query else "")
                upstream.request("GET", path or "/", headers={"Accept": "*/*"})
                reply = upstream.getresponse()
                body = reply.read()
                self.send_response(reply.status, reply.reason)
                for name, value in reply.getheaders():
                    if name.lower() not in ("connection", "transfer-encoding", "content-length"):
                        self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                upstream.close()

            def do_CONNECT(self):
                owner.requests.append("CONNECT " + self.path)
                host, port = self.path.rsplit(":", 1)
                upstream = socket.create_connection((host, int(port)), timeout=10)
                self.send_response(200, "Connection established")
                self.end_headers()
                self.wfile.flush()
                sockets = [self.connection, upstream]
                while True:
                    readable, _, _ = select.select(sockets, [], [], 10)
                    if not readable:
                        break
                    data = b""
                    for source in readable:
                        data = source.recv(65536)
                        if not data:
                            break
                        (upstream if source is self.connection else self.connection).sendall(data)
                    if not data:
                        break
                upstream.close()
                self.close_connection = True

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class ConnectionCounter:
    """A TCP port on loopback that counts the connections made to it, whatever they speak,
    and hangs up on each."""

    def __init__(self):
        self.connections = 0
        owner = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                owner.connections += 1

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
