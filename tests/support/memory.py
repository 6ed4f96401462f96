"""A process's memory as the kernel counts it."""


def status_kib(pid, field):
    """A KiB figure of /proc/<pid>/status: VmRSS now, VmHWM the peak so far."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s for process %d" % (field, pid))
