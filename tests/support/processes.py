"""The programs under test as child processes: the environment they get and their end."""

import os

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
