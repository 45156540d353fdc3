#!/usr/bin/python3 -B
"""One control operation of a running zolsim, from a shell:

  zolsimctl.py STATE_DIR 'JSON'

sends JSON (an object with "op") to STATE_DIR/control.sock and prints the
answer. Exit status 0 when zolsim answered ok, 1 when it refused (its error
on stderr), 2 when it could not be reached.
"""
import json
import os
import socket
import sys


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect(os.path.join(argv[1], "control.sock"))
        s.sendall(argv[2].encode() + b"\n")
        line = s.makefile().readline()
    except OSError as e:
        sys.stderr.write("zolsimctl: %s\n" % e)
        return 2
    finally:
        s.close()
    try:
        answer = json.loads(line)
    except ValueError:
        sys.stderr.write("zolsimctl: no answer\n")
        return 2
    if not answer.get("ok"):
        sys.stderr.write("zolsimctl: %s\n" % answer.get("error"))
        return 1
    print(json.dumps(answer, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
