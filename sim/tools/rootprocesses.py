#!/usr/bin/python3 -B
"""Lists, one pid a line, the processes of a root: every process whose
environment names it as PEVRA_ROOT, tracked by whoever started them or not
(a tool the service ran outlives the service's KILL).

  rootprocesses.py ROOT [PID]

With PID (the shell that asks), that process and the lister's own line of
parents up to it are left out. Processes whose environment cannot be read
(another user's) are not listed.
"""
import os
import sys


def parent_of(pid):
    with open("/proc/%d/stat" % pid, "rb") as f:
        # "pid (comm) state ppid ...": the name may hold anything.
        return int(f.read().rsplit(b")", 1)[1].split()[1])


def main():
    want = b"PEVRA_ROOT=" + os.fsencode(sys.argv[1])
    skip = set()
    if len(sys.argv) > 2:
        asker = int(sys.argv[2])
        skip.add(asker)
        pid = os.getpid()
        while pid > 1 and pid not in skip:
            skip.add(pid)
            try:
                pid = parent_of(pid)
            except (OSError, ValueError, IndexError):
                break
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in skip:
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if want in f.read().split(b"\0"):
                    print(entry)
        except OSError:
            pass


if __name__ == "__main__":
    main()
