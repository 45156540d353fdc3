#!/usr/bin/env bash
# The README's user sections as a user runs them: every "    $ " line of the
# sections before "## Layout", in order, in one shell, as written, from a
# folder that holds the repository's sim/ and this build as build/. Each
# line must end with status 0, and the indented lines shown under it must
# be lines of what it printed, in that order. A fresh root, a fresh
# simulated controller; nothing is left behind.
set -euo pipefail

fail() { echo "readme.sh: $*" >&2; exit 1; }
work=$(mktemp -d)
cleanup() {
  local pidfile pid
  # Whatever the session started and did not stop, before its folders go.
  for pidfile in "$work"/tmp/tmp.*/var/run/vmware/daemon-pevra-pevra.pid; do
    [ -f "$pidfile" ] && kill -KILL "$(cat "$pidfile")" 2>/dev/null || true
  done
  for pid in $(sed -n 's/.* pid=\([0-9]*\).*/\1/p' "$work"/tmp/tmp.*/ready 2>/dev/null); do
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/top" "$work/tmp"
ln -s "$PEVRA_SOURCE_DIR/sim" "$work/top/sim"
ln -s "$PEVRA_BUILD_DIR" "$work/top/build"

# The session as a script: each command, then the check of its status and
# of the lines shown under it.
/usr/bin/python3 - "$PEVRA_SOURCE_DIR/README.md" "$work/session.bash" "$work/expected" <<'PY'
import os, re, shlex, sys
text = open(sys.argv[1], encoding="utf-8").read().split("\n")
end = next(i for i, line in enumerate(text) if line.startswith("## Layout"))
commands = []
last_was_code = False
for line in text[:end]:
    if line.startswith("    $ "):
        commands.append([line[6:], []])
    elif line.startswith("    ") and line.strip() and commands and last_was_code:
        commands[-1][1].append(line[4:].rstrip())
    last_was_code = line.startswith("    ") and bool(line.strip())
if len(commands) < 10:
    sys.exit("only %d command lines found in the user sections" % len(commands))
os.makedirs(sys.argv[3], exist_ok=True)
with open(sys.argv[2], "w") as out:
    for n, (command, shown) in enumerate(commands):
        with open(os.path.join(sys.argv[3], str(n)), "w") as f:
            f.write("".join(s + "\n" for s in shown))
        out.write("{ %s\n} >\"$out/%d\" 2>&1 </dev/null || checked %d %s $?\n" % (command, n, n, shlex.quote(command)))
        out.write("shown %d %s\n" % (n, shlex.quote(command)))
PY

cat >"$work/prelude.bash" <<'EOF_PRELUDE'
checked() {
  echo "readme.sh: [$2] ended with status $3:" >&2
  cat "$out/$1" >&2
  exit 1
}
# The lines shown must be lines of the output, in their order.
shown() {
  /usr/bin/python3 - "$out/$1" "$expected/$1" "$2" <<'PY' || exit 1
import sys
got = [l.rstrip() for l in open(sys.argv[1], encoding="utf-8", errors="replace").read().split("\n")]
at = 0
for want in open(sys.argv[2], encoding="utf-8").read().split("\n")[:-1]:
    while at < len(got) and got[at] != want:
        at += 1
    if at == len(got):
        sys.exit("readme.sh: [%s] did not print [%s] (in order); it printed:\n%s" % (sys.argv[3], want, "\n".join(got)))
    at += 1
PY
}
EOF_PRELUDE

mkdir -p "$work/out"
# The service's waits (20 s to come up, five minutes to end) at a tenth, so
# a loaded machine still makes them; the rest of the environment is the
# user's.
(
  cd "$work/top"
  export TMPDIR=$work/tmp PEVRA_TIME_SCALE=0.1 PYTHONPYCACHEPREFIX=$PEVRA_BUILD_DIR/pycache
  unset PEVRA_ROOT PEVRA_BIN ZRV_VNIC_SERVICE_IP ZRV_VNIC_SERVICE_PORT ZRV_VNIC_DEFAULT_ADDRESS
  out=$work/out expected=$work/expected bash -c '. "$1"; . "$2"' session "$work/prelude.bash" "$work/session.bash"
) || fail "the README's session failed"
# The session's own last lines removed what it made.
left=$(ls -A "$work/tmp")
[ -z "$left" ] || fail "the session left $left behind"
