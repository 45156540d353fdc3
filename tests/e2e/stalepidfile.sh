#!/usr/bin/env bash
# The control script judges the service by the root's service lock together
# with the pid file, on the installed program with the simulated controller:
# status, start, stop and restart with a live service, with a pid file that
# names an unrelated live process (a recorder of the signals it gets, which
# must get none and live on), with a pid file naming a process that is gone,
# and with no pid file; and status while a process holds the lock before
# any pid file names it. Each row: the exit status, the lines said, which
# service runs afterwards.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/service.bash"
make_host_root

fail() { echo "stalepidfile.sh: $*" >&2; exit 1; }
logdir=$root/opt/pevra/tmp
pidfile=$root/var/run/vmware/daemon-pevra-pevra.pid
lockfile=$root/var/run/vmware/daemon-pevra-pevra.lock
script=$root/opt/pevra/bin/pevrad.sh
recorder=
holder=
reachable_service_root
trap 'stop_services; for p in $recorder $holder $(cat "$root/standin.holder" 2>/dev/null); do kill -KILL "$p" 2>/dev/null || true; done; kill "$simpid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root" "$state"' EXIT

# The pid of a process that has ended.
dead_pid() {
  sh -c 'exit 0' &
  local p=$!
  wait "$p"
  echo "$p"
}
# An unrelated process that notes every signal it gets in $root/signals.
start_recorder() {
  : >"$root/signals"
  sh -c 'for s in TERM USR1 INT HUP; do trap "echo $s >>\"$0\"" $s; done; while :; do sleep 0.05; done' \
    "$root/signals" </dev/null >/dev/null 2>&1 &
  recorder=$!
}
# A service a row's start launched may exec only after a look has missed
# it (a loaded machine), so each look ends what it sees until none is left.
no_services_left() {
  stop_services
  [ -z "$(services)" ]
}
# No service, no pid file, the root's lock free (a killed service's child
# between its fork and its exec may hold it a moment longer).
clean_root() {
  wait_for "this root's services to end" no_services_left
  rm -f "$pidfile"
  wait_for "the root's lock to be free" nothing_runs
}
nothing_runs() { [ "$("$script" status)" = "pevraservice is not running" ]; }
# case_live: a service started by the script; $service its pid.
case_live() {
  clean_root
  script_says start 0 "pevraservice started (pid "
  service=$(cat "$pidfile")
}
case_unrelated() {
  clean_root
  printf '%s' "$recorder" >"$pidfile"
}
case_dead() {
  clean_root
  printf '%s' "$(dead_pid)" >"$pidfile"
}
case_none() { clean_root; }

start_recorder
unrelated="pid $recorder in $pidfile is not the service"

# row WHAT ACTION STATUS TEXT...: pevrad.sh ACTION exits with STATUS and
# says each TEXT (a part of its output); the unrelated process got no
# signal and lives.
row() {
  local what=$1 action=$2 expected=$3 text
  shift 3
  script_says "$action" "$expected" ""
  for text in "$@"; do
    [[ $said == *"$text"* ]] || fail "$what/$action: [$said] does not say [$text]"
  done
  [ ! -s "$root/signals" ] || fail "$what/$action: the unrelated process got $(tr '\n' ' ' <"$root/signals")"
  kill -0 "$recorder" 2>/dev/null || fail "$what/$action: the unrelated process has gone"
}
# A new service runs alone and the pid file names it.
new_service_only() {
  local pid
  pid=$(cat "$pidfile")
  [ "$pid" != "$recorder" ] || fail "$1: the pid file still names the unrelated process"
  [[ $said == *"pevraservice started (pid $pid)"* ]] || fail "$1: [$said], the pid file names $pid"
  wait_for "$1: one service" test "$(services)" = "$pid"
}
no_service() { [ -z "$(services)" ] || fail "$1: services $(services | tr '\n' ' ')"; }

# ---- a live service ------------------------------------------------------------------
case_live
row live status 0 "pevraservice is running (pid $service)"
row live start 0 "pevraservice is already running (pid $service)"
[ "$(services)" = "$service" ] || fail "live/start: services $(services | tr '\n' ' ')"
row live stop 0 "pevraservice stopping (pid $service)"
wait_for "live/stop: the service's end" exited "$service"
case_live
row live restart 0 "pevraservice stopping (pid $service)" "pevraservice started (pid "
exited "$service" || fail "live/restart: the old service runs on"
new_service_only live/restart

# ---- the pid file names an unrelated live process ---------------------------------------------
for action in status stop; do
  case_unrelated
  row unrelated "$action" 1 "pevraservice is not running (stale pid file: $unrelated)"
  no_service "unrelated/$action"
  [ "$(cat "$pidfile")" = "$recorder" ] || fail "unrelated/$action: the pid file changed"
done
case_unrelated
row unrelated start 0 "pevraservice: stale pid file ($unrelated): it is replaced" "pevraservice started (pid "
new_service_only unrelated/start
case_unrelated
row unrelated restart 0 "pevraservice is not running (stale pid file: $unrelated)" \
  "pevraservice: stale pid file ($unrelated): it is replaced" "pevraservice started (pid "
new_service_only unrelated/restart

# ---- the pid file names a process that is gone ----------------------------------------------
for action in status stop; do
  case_dead
  row dead "$action" 1 "pevraservice is not running (stale pid file: pid $(cat "$pidfile") in $pidfile is gone)"
  no_service "dead/$action"
done
case_dead
row dead start 0 "pevraservice: stale pid file (pid $(cat "$pidfile") in $pidfile is gone): it is replaced" \
  "pevraservice started (pid "
new_service_only dead/start
case_dead
row dead restart 0 "pevraservice is not running (stale pid file: pid $(cat "$pidfile") in $pidfile is gone)" \
  "pevraservice started (pid "
new_service_only dead/restart

# ---- no pid file ------------------------------------------------------------------------
case_none
row none status 3 "pevraservice is not running"
row none stop 0 "pevraservice is not running"
no_service none/stop
row none start 0 "pevraservice started (pid "
new_service_only none/start
case_none
row none restart 0 "pevraservice is not running" "pevraservice started (pid "
new_service_only none/restart

# ---- the program's STOP and START through the host's daemon control ------------------------
# They judge the pid file as the script does: a stale one is no service.
# (The host's 20 s before START looks again, scaled.)
# program_says COMMAND LINE: the program's command exits 0 and says LINE;
# the unrelated process got no signal and lives.
program_says() {
  set +e
  out=$(PEVRA_TIME_SCALE=0.05 "$PEVRA_BIN" "$1" 2>&1 </dev/null)
  status=$?
  set -e
  [ "$status" = 0 ] && grep -qxF "$2" <<<"$out" || fail "unrelated/$1: status $status: $out"
  [ ! -s "$root/signals" ] && kill -0 "$recorder" || fail "unrelated/$1: the unrelated process was signalled"
}
case_unrelated
program_says -stop "PEVRA is not running as a service"
program_says -start "PEVRA Service started successfully"
said="pevraservice started (pid $(cat "$pidfile"))"
new_service_only unrelated/-start

# ---- a service that comes up while a look reads the lock table ----------------------------
# The look's reads of the table find no holder; after its last read, before
# the script has judged, the service takes the lock and writes its pid file
# (a start beside the look, seen on a loaded host). What the pid file said
# before the look is what the look answers for: a pid file that changed is
# looked at again, never called stale for a holder the look could not see.
# A stand-in cat serves the look's first two reads of /proc/locks as a
# table without the lock and, at the second, starts that "service" (one
# process: it takes the lock, then writes its pid file) and returns once it
# has. Every other read is the real one.
standin=$root/standin
mkdir -p "$standin"
cat >"$standin/cat" <<EOF
#!/bin/sh
if [ "\$*" = /proc/locks ]; then
  reads=\$(/bin/cat "$root/locks.reads" 2>/dev/null || echo 0)
  if [ "\$reads" -lt 2 ]; then
    echo \$((reads + 1)) >"$root/locks.reads"
    [ "\$reads" = 1 ] || exit 0
    /usr/bin/python3 -c 'import fcntl, os, sys, time
f = open(sys.argv[1], "a+"); fcntl.flock(f, fcntl.LOCK_EX)
open(sys.argv[2], "w").write(str(os.getpid()))
print("held", flush=True); time.sleep(3600)' "$lockfile" "$pidfile" >"$root/standin.out" 2>&1 </dev/null &
    echo \$! >"$root/standin.holder"
    until /bin/grep -q held "$root/standin.out"; do sleep 0.01; done
    exit 0
  fi
fi
exec /bin/cat "\$@"
EOF
chmod +x "$standin/cat"
# start_row BEFORE ACTION STATUS TEXT: with the pid file as case_BEFORE
# leaves it, pevrad.sh ACTION meets the service coming up in its look:
# exit STATUS, TEXT said (the holder's pid in place of HOLDER), no stale pid
# file said, and no service of its own started.
start_row() {
  "case_$1"
  rm -f "$root/locks.reads" "$root/standin.out" "$root/standin.holder"
  PATH=$standin:$PATH script_says "$2" "$3" ""
  [ -s "$root/standin.holder" ] || fail "starting/$1/$2: the look never reached its second read of the table"
  holder=$(cat "$root/standin.holder")
  [ "$(cat "$pidfile")" = "$holder" ] || fail "starting/$1/$2: the pid file does not name the holder"
  [[ $said == *"${4//HOLDER/$holder}"* ]] && [[ $said != *stale* ]] \
    || fail "starting/$1/$2: [$said], the holder is $holder"
  no_service "starting/$1/$2"
  kill -KILL "$holder" 2>/dev/null || true
  wait_for "the holder's end" exited "$holder"
  holder=
  rm -f "$root/standin.holder"
}
start_row none status 0 "pevraservice is running (pid HOLDER)"
start_row dead status 0 "pevraservice is running (pid HOLDER)"
start_row none start 0 "pevraservice is already running (pid HOLDER)"
start_row dead stop 0 "pevraservice stopping (pid HOLDER)"

# ---- the lock held before a pid file names its holder (a service starting) -------------------
# One process holds it, ended whole (flock(1) would leave its command behind
# holding the lock file and what this script inherited), here and on every
# way out.
clean_root
/usr/bin/python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "a+"); fcntl.flock(f, fcntl.LOCK_EX); print("held", flush=True); time.sleep(3600)' "$lockfile" \
  >"$root/holder.out" 2>&1 </dev/null &
holder=$!
wait_for "the lock's holder" grep -q held "$root/holder.out"
script_says status 0 "pevraservice is starting or stopping (pid $holder)"
kill -KILL "$holder"
wait "$holder" 2>/dev/null || true
holder=
# Nothing of the holder is left: no process has the lock file open.
for fd in /proc/[0-9]*/fd/*; do
  [ ! "$fd" -ef "$lockfile" ] || fail "the holder left ${fd%/fd/*} behind with the lock file open"
done
nothing_runs || fail "the lock is still held"
exit 0
