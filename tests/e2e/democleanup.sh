#!/usr/bin/env bash
# The demo's clean-up signals only what the demo started: a tracked process
# that ended in the middle of the run (as the first service does) and whose
# pid the host handed on to another process gets no TERM, CONT or KILL,
# while a tracked process still running is ended. Made certain in a pid
# namespace of the test's own, where the ended process's pid is handed on
# through ns_last_pid.
set -euo pipefail
fail() { echo "democleanup.sh: $*" >&2; exit 1; }

if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" = 0 ] || { echo "democleanup.sh: skipped: a pid namespace of its own needs root"; exit 77; }
  unshare --pid --fork --mount-proc true 2>/dev/null \
    || { echo "democleanup.sh: skipped: no pid namespace can be made here"; exit 77; }
  exec unshare --pid --fork --mount-proc bash "$0" --inside
fi

top=$PEVRA_SOURCE_DIR
. "$top/scripts/demo-lib/common.bash"
probe=$(mktemp -d)
trap '{ kill -KILL $(jobs -p); wait; } 2>/dev/null; rm -rf "$probe"' EXIT
demo=$probe/demo root=$demo/root work=$demo/work
mkdir -p "$root" "$work"

# listener NAME: a process that notes each TERM and CONT it gets in
# $probe/NAME and ends on TERM; it runs outside the demo's root.
listener() {
  env -u PEVRA_ROOT /usr/bin/python3 -c 'import signal, sys, time
def note(number, frame):
    open(sys.argv[1], "a").write(signal.Signals(number).name + "\n")
    if number == signal.SIGTERM:
        sys.exit(0)
signal.signal(signal.SIGTERM, note)
signal.signal(signal.SIGCONT, note)
open(sys.argv[1] + ".ready", "w").close()
time.sleep(600)' "$probe/$1" &
  while [ ! -e "$probe/$1.ready" ]; do
    kill -0 $! 2>/dev/null || fail "$1 did not start"
    sleep 0.05
  done
}

# A process the demo starts and that ends long before the clean-up.
sleep 0.2 &
ended=$!
track_pid "$ended"
wait "$ended"
# Its pid handed on to a process the demo never started.
echo $((ended - 1)) >/proc/sys/kernel/ns_last_pid
listener stranger
stranger=$!
[ "$stranger" = "$ended" ] || fail "the pid $ended was not handed on (the next process got $stranger)"
# A process the demo started that still runs.
listener own
own=$!
track_pid "$own"

set +e
(demo_cleanup)
set -e

kill -0 "$stranger" 2>/dev/null || fail "the process that took the ended one's pid was ended"
[ ! -s "$probe/stranger" ] || fail "the process that took the ended one's pid got $(tr '\n' ' ' <"$probe/stranger")"
! kill -0 "$own" 2>/dev/null || [ "$(sed -n 's/^State:[[:space:]]*//p' "/proc/$own/status")" = "Z (zombie)" ] \
  || fail "the tracked process still runs"
grep -qx SIGTERM "$probe/own" || fail "the tracked process was not sent TERM"
[ ! -e "$demo" ] || fail "the demo's folder stayed"
exit 0
