#!/usr/bin/env bash
# The README's user sections as a user runs them: every line of a code
# block that starts with "$ ", in the sections before "## For developers",
# in order, in one shell, as written, from a folder that holds the
# repository's sim/ and this build as build/. Each line must end with status
# 0, and what it printed (standard output and error together) must be the
# lines shown under it, whole (support/shownoutput.py: the blanks that end a
# line and the empty lines that end an output aside, with placeholders for
# ports, pids, times and paths): a line changed, added or left out fails.
#
# The service's waits run at a tenth (below), so on a loaded machine the
# service may not be up yet, or not yet ended, when the command looks again
# (and the daemon control script's own start may then be the one that comes
# up); the README gives those answers too, and they stand for the ones shown.
# The section of failures, whose waits race nothing, runs at a hundredth. A
# fresh root, a fresh simulated controller; nothing is left behind.
set -euo pipefail

fail() { echo "readme.sh: $*" >&2; exit 1; }
support=$(cd "$(dirname "$0")/support" && pwd)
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

# The session as a script: each command and the check of its status, then
# one check of every output (support/shownoutput.py). An output is every line of the code block after the
# command up to the next command or the block's end; an empty line inside a
# block is one of its lines.
/usr/bin/python3 - "$PEVRA_SOURCE_DIR/README.md" "$work/session.bash" "$work/expected" <<'PY'
import os, shlex, sys
text = open(sys.argv[1], encoding="utf-8").read().split("\n")
end = next((i for i, line in enumerate(text) if line == "## For developers"), None)
if end is None:
    sys.exit("README.md has no \"## For developers\" heading")
# The sections whose waits race nothing (a refused login, a controller
# that is gone) run them at a hundredth.
faster = {"## When it does not work"}
commands = []
in_block = False
section = None
for i, line in enumerate(text[:end]):
    if line.startswith("## "):
        section = line
    if not in_block:
        # A code block starts after an empty line; what it shows before its
        # first command belongs to no command.
        in_block = line.startswith("    ") and line.strip() != "" and (i == 0 or not text[i - 1].strip())
        if not in_block:
            continue
        owner = None
    elif not line.strip():
        # An empty line is the block's only when more of the block follows.
        rest = next((l for l in text[i + 1:end] if l.strip()), "")
        if not rest.startswith("    "):
            in_block = False
            continue
    elif not line.startswith("    "):
        in_block = False
        continue
    if line.startswith("    $ "):
        owner = [line[6:], [], section in faster]
        commands.append(owner)
    elif owner is not None:
        owner[1].append(line[4:])
if len(commands) < 10:
    sys.exit("only %d command lines found in the user sections" % len(commands))
os.makedirs(sys.argv[3], exist_ok=True)
with open(sys.argv[2], "w") as out:
    fast = False
    for n, (command, shown, in_faster) in enumerate(commands):
        with open(os.path.join(sys.argv[3], str(n)), "w") as f:
            f.write("".join(s + "\n" for s in shown))
        if in_faster != fast:
            fast = in_faster
            out.write("export PEVRA_TIME_SCALE=%s\n" % ("0.01" if fast else "0.1"))
        out.write("{ %s\n} >\"$out/%d\" 2>&1 </dev/null || checked %d %s $?\n" % (command, n, n, shlex.quote(command)))
        out.write("ran %d %s\n" % (n, shlex.quote(command)))
    out.write("shown\n")
PY

cat >"$work/prelude.bash" <<'EOF_PRELUDE'
# ran N COMMAND: the command's output is to be compared with what the
# README shows under it.
pairs=()
ran() { pairs+=("$out/$1" "$expected/$1" "$2"); }
# What the commands printed must be what the README shows under them; one
# look at them all, so a mismatch before a failed command is named first.
shown() {
  /usr/bin/python3 "$support/shownoutput.py" --readme "$readme" "${pairs[@]}" >&2 || exit 1
}
checked() {
  shown
  echo "readme.sh: [$2] ended with status $3:" >&2
  cat "$out/$1" >&2
  exit 1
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
  out=$work/out expected=$work/expected readme=$PEVRA_SOURCE_DIR/README.md support=$support \
    bash -c '. "$1"; . "$2"' session "$work/prelude.bash" "$work/session.bash"
) || fail "the README's session failed"
# The session's own last lines removed what it made.
left=$(ls -A "$work/tmp")
[ -z "$left" ] || fail "the session left $left behind"
