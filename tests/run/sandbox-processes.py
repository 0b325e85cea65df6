#!/usr/bin/env python3
"""Lists the processes that belong to a run in the sandbox ROOT: those whose
working directory lies in it or whose command line names it. Exits 0 when
there is at least one (and prints them), 1 when there is none.

    sandbox-processes.py ROOT"""
import os
import sys


def main():
    root = os.path.realpath(sys.argv[1])
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) == os.getpid():
            continue
        try:
            cwd = os.path.realpath(os.readlink("/proc/%s/cwd" % pid))
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue  # gone, or a kernel thread
        if cwd == root or cwd.startswith(root + "/") or root in cmdline:
            found.append("%s %s" % (pid, cmdline.strip()))
    for line in found:
        print(line)
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main())
