"""The programs under test as child processes: the environment they get and their end."""

import os
import subprocess
import tempfile

# Proxy variables would send the programs' requests elsewhere; no test keeps the caller's.
PROXY_SETTINGS = ("ALL_PROXY", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY")
# A CGI request method turns proxies off and the certificate variables choose whom to trust:
# the download tests set each of these themselves.
DOWNLOAD_SETTINGS = ("REQUEST_METHOD", "SSL_CERT_FILE", "SSL_CERT_DIR")
# The road tests give the programs their own cache and log filter.
SESSION_SETTINGS = ("XDG_CACHE_HOME", "LUMORA_LOG")


def clean_environment(without=(), **values):
    """The test's environment less the proxy settings and the variables named in `without`,
    names matched in any case, with `values` set over it."""
    dropped = {name.upper() for name in PROXY_SETTINGS + tuple(without)}
    env = {name: value for name, value in os.environ.items() if name.upper() not in dropped}
    env.update(values)
    return env


def stop(process, timeout=10):
    """Kills the process unless it has ended, and reaps it."""
    if process.poll() is None:
        process.kill()
    process.wait(timeout=timeout)


def built_with_sanitizers(program):
    """Whether the program carries the address sanitizer's runtime."""
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


class Measured:
    """How a program run by run_measured ended: status, output and peak resident set size."""

    def __init__(self, completed, peak_rss_kib):
        self.returncode = completed.returncode
        self.stdout = completed.stdout
        self.stderr = completed.stderr
        self.peak_rss_kib = peak_rss_kib


def run_measured(args, env=None, timeout=120):
    """Runs the program to its end under GNU time, which starts it from a small process of its
    own: a child forked from the test would count the test's memory as its own. In a build with
    AddressSanitizer, freed memory is not held back to catch its use, so that what is measured
    is the program's own."""
    env = dict(os.environ if env is None else env)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "quarantine_size_mb=0"]))
    with tempfile.NamedTemporaryFile("r") as report:
        completed = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + list(args),
                                   capture_output=True, env=env, timeout=timeout)
        return Measured(completed, int(report.read().split()[-1]))
