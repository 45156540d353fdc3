#!/usr/bin/env bash
# One service per root, on the installed program with the simulated
# controller and the esxcli stand-in's daemon control running the installed
# control script: a second "pevra /svc" beside the running service ends at
# once (status 1, its message on the console and in the log) before it has
# done anything, and the first one's pid file stays, so STOP still stops it;
# two starts of the control script, in a row or at once, leave one service
# and both say which; a service killed with SIGKILL leaves a pid file that
# the next start replaces; a restart leaves one service.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/service.bash"
make_host_root

fail() { echo "oneservice.sh: $*" >&2; exit 1; }
logdir=$root/opt/pevra/tmp
pidfile=$root/var/run/vmware/daemon-pevra-pevra.pid
script=$root/opt/pevra/bin/pevrad.sh

reachable_service_root

run() {
  set +e
  out=$("$PEVRA_BIN" "$@" 2>&1 </dev/null)
  status=$?
  set -e
}
# A here-string, not a pipe: grep -q's early exit could fail a pipe under pipefail.
has() { grep -qxF "$1" <<<"$out" || fail "$2: no line [$1] in: $out"; }
only_service() { [ "$(services)" = "$1" ]; }
service_log_count() { cat "$logdir"/pevraservice_*.log | grep -cF -- "$1" || true; }
refusal="Another Instance of Pevra service is running already."

# ---- a second service beside the first -----------------------------------------------
start_service /svc || fail "the first service ended by itself"
first=$service
wait_for "the first service's pid file" test -s "$pidfile"
[ "$(cat "$pidfile")" = "$first" ] || fail "the pid file names $(cat "$pidfile"), not the first service $first"

"$PEVRA_BIN" /svc >"$root/second.out" 2>&1 </dev/null &
second=$!
# Until it has ended, or has taken the pid file over (the fault).
for _ in $(seq 1200); do
  ended "$second" && break
  [ "$(cat "$pidfile" 2>/dev/null)" = "$second" ] && break
  sleep 0.1
done
if ! ended "$second"; then
  kill -KILL "$second"
  fail "a second service runs beside the first (the pid file names $(cat "$pidfile" 2>/dev/null || echo nothing))"
fi
status=0
wait "$second" || status=$?
[ "$status" = 1 ] || fail "second service: exit status $status"
out=$(cat "$root/second.out")
has "$refusal" "second service"
[ "$(cat "$pidfile")" = "$first" ] || fail "the pid file names $(cat "$pidfile"), not the first service"
! ended "$first" || fail "the first service ended"
[ "$(service_log_count ":: $refusal")" = 1 ] || fail "the refusal is not logged once"
# It went no further: no argument line, no clean-up, no loop of its own.
[ "$(service_log_count ":: Arguments=/svc")" = 1 ] || fail "the second service went on past its refusal"
[ "$(service_log_count ":: Service started")" = 1 ] || fail "a second service loop started"
script_says status 0 "pevraservice is running (pid $first)"

# One-shot commands run beside the service.
run -version
[ "$status" = 0 ] || fail "version beside the service: status $status: $out"
# STOP finds the first service by its pid file and stops it.
PEVRA_TIME_SCALE=0.1 run -stop
[ "$status" = 0 ] || fail "stop: status $status: $out"
has "PEVRA Service is running; stopping it" stop
has "PEVRA Service stopped successfully" stop
status=0
wait "$first" || status=$?
[ "$status" = 0 ] || fail "the first service ended with $status"
[ ! -e "$pidfile" ] || fail "the stopped service left its pid file"
service=

# ---- the control script ---------------------------------------------------------------
script_says start 0 "pevraservice started (pid "
pid=$(cat "$pidfile")
[[ $said == "pevraservice started (pid $pid)" ]] || fail "start: [$said], the pid file names $pid"
script_says start 0 "pevraservice is already running (pid $pid)"
only_service "$pid" || fail "services after two starts in a row: $(services | tr '\n' ' ')"
script_says status 0 "pevraservice is running (pid $pid)"
script_says stop 0 "pevraservice stopping (pid $pid)"
wait_for "the service's end" ended "$pid"
script_says status 3 "pevraservice is not running"

# Two starts at once: one service comes up and both report it.
"$script" start >"$root/start1.out" 2>&1 &
start1=$!
"$script" start >"$root/start2.out" 2>&1 &
start2=$!
status1=0 status2=0
wait "$start1" || status1=$?
wait "$start2" || status2=$?
[ "$status1" = 0 ] && [ "$status2" = 0 ] \
  || fail "starts at once: statuses $status1 and $status2: $(cat "$root/start1.out" "$root/start2.out")"
pid=$(cat "$pidfile")
said=$(sort "$root/start1.out" "$root/start2.out")
[ "$said" = "pevraservice is already running (pid $pid)"$'\n'"pevraservice started (pid $pid)" ] \
  || fail "starts at once said: $said (the pid file names $pid)"
# The refused second start's program may still be on its way out.
for _ in $(seq 1200); do
  only_service "$pid" && break
  sleep 0.1
done
only_service "$pid" || fail "services after two starts at once: $(services | tr '\n' ' '); the pid file names $pid"
script_says status 0 "pevraservice is running (pid $pid)"

# A service killed outright: its lock goes with it, its pid file stays and
# the next start replaces it.
kill -KILL "$pid"
wait_for "the killed service's end" ended "$pid"
[ "$(cat "$pidfile")" = "$pid" ] || fail "the killed service's pid file changed"
script_says status 1 "pevraservice is not running (stale pid file: pid $pid in $pidfile is gone)"
script_says start 0 "pevraservice started (pid "
killed=$pid
pid=$(cat "$pidfile")
[ "$pid" != "$killed" ] && [ "$said" = "pevraservice: stale pid file (pid $killed in $pidfile is gone): it is replaced
pevraservice started (pid $pid)" ] || fail "start after a killed service: [$said], the pid file names $pid"
only_service "$pid" || fail "services after the start: $(services | tr '\n' ' ')"

# A restart: the old service ends, one new one runs.
script_says restart 0 "pevraservice started (pid "
old=$pid
pid=$(cat "$pidfile")
[ "$pid" != "$old" ] || fail "restart: the pid file still names the old service"
wait_for "the old service's end" ended "$old"
only_service "$pid" || fail "services after the restart: $(services | tr '\n' ' ')"
script_says stop 0 "pevraservice stopping (pid $pid)"
wait_for "the service's end" ended "$pid"
exit 0
