#!/usr/bin/env bash
# Another process holds the records' update lock (as a SET stopped with
# Ctrl-Z while it held it would), on the installed program with the
# simulated controller:
# - SET says once which lock it waits for and which process holds it, gives
#   up after its minute (its real floor of 5 s at PEVRA_TIME_SCALE=0.01, as
#   the holder is stopped),
#   fails as a record that cannot be written fails, and stores nothing;
# - Ctrl-C and SIGTERM end a waiting SET at once (130, 143);
# - the service waiting for it in its poll step ends promptly on SIGTERM:
#   the stop ends the wait, the service stops as after any stop.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/records.bash"
. "$(dirname "$0")/support/service.bash"
make_host_root
# No daemon is registered with the host's daemon control: only this script
# starts the service.
rm "$root/opt/pevra/bin/pevrad.sh"

fail() { echo "lockwait.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
logdir=$root/opt/pevra/tmp
lock=$vital/.records.lock
pidfile=$root/var/run/vmware/daemon-pevra-pevra.pid
waiting="Waiting for the lock /opt/pevra/vital/.records.lock, held by process"

reachable_controller
mkdir -p "$root/var/run/vmware"
holder=
service=
trap 'for p in $holder $service; do kill -KILL "$p" 2>/dev/null || true; done; kill "$simpid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root" "$state"' EXIT

# hold: another process takes the lock and is stopped with it, as Ctrl-Z
# stops a run ($holder its pid). A holder still at work would be waited for
# up to the real minute whatever the time scale.
hold() {
  /usr/bin/python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "a+"); fcntl.flock(f, fcntl.LOCK_EX); print("held", flush=True); time.sleep(3600)' "$lock" \
    >"$root/holder.out" 2>&1 </dev/null &
  holder=$!
  wait_for "the other process's lock" grep -q held "$root/holder.out"
  kill -STOP "$holder"
  wait_for "the other process stopped" stopped "$holder"
}
stopped() { [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)" = T ]; }
let_go() { kill -KILL "$holder"; wait "$holder" 2>/dev/null || true; holder=; }
count() { grep -cF -- "$1" <<<"$2" || true; }
polling() { value CPEVRAData "r['PollingIntervalInMinutes']"; }

# ---- a SET beside the holder: said, bounded, failed ------------------------------------
before=$(polling)
[ "$before" != 9 ] || fail "the interval is 9 already"
hold
started=$(date +%s)
set +e
# Two minutes of it is only a hang (coreutils' timeout then answers 124).
out=$(PEVRA_TIME_SCALE=0.01 timeout 120 "$PEVRA_BIN" -set pollingintervalinminutes=9 2>&1 </dev/null)
status=$?
set -e
took=$(($(date +%s) - started))
[ "$status" = 1 ] || fail "SET beside the holder: exit status $status ($out)"
[ "$(count "$waiting $holder (giving up after 60 s)" "$out")" = 1 ] || fail "SET did not say once what it waits for: $out"
[ "$(count "Gave up waiting for the lock /opt/pevra/vital/.records.lock after 60 s: process $holder still holds it" "$out")" = 1 ] ||
  fail "SET did not say once that it gave up: $out"
grep -qxF "Failed to write into PEVRA namespace" <<<"$out" || fail "SET did not fail as an unwritten record fails: $out"
# The minute is 0.6 s at this scale, 5 s with the wait's real floor; the
# fault is a real minute.
[ "$took" -lt 50 ] || fail "SET took $took s"
[ "$(polling)" = "$before" ] || fail "the record took $(polling) beside the holder"
log=$(cat "$logdir"/pevra_*.log | tr -d '\n')
[[ $log == *"$waiting $holder"* ]] || fail "the log does not say what SET waited for"

# Once the holder lets go, SET goes through.
let_go
run_status -set pollingintervalinminutes=9
[ "$status" = 0 ] || fail "SET after the holder let go: status $status ($out)"
[ "$(polling)" = 9 ] || fail "SET after the holder let go stored $(polling)"

# ---- Ctrl-C and SIGTERM end a waiting SET at once -------------------------------------
hold
# Job control on: a background command otherwise starts with SIGINT ignored.
set -m
for signal in INT TERM; do
  PEVRA_TIME_SCALE=1 "$PEVRA_BIN" -set pollingintervalinminutes=7 >"$root/set.out" 2>&1 </dev/null &
  waiter=$!
  wait_for "SET saying it waits ($signal)" grep -qF "$waiting $holder" "$root/set.out"
  kill -"$signal" "$waiter"
  # At this scale the wait would go on for a minute; a loaded host may take
  # a while to end the run, but not that long.
  for _ in $(seq 600); do ended "$waiter" && break; sleep 0.05; done
  ended "$waiter" || { kill -KILL "$waiter"; fail "SIGNAL $signal did not end the waiting SET within 30 s"; }
  status=0
  wait "$waiter" || status=$?
  expected=$([ "$signal" = INT ] && echo 130 || echo 143)
  [ "$status" = "$expected" ] || fail "SET ended by SIG$signal: exit status $status, expected $expected"
done
set +m
let_go
[ "$(polling)" = 9 ] || fail "a SET ended while it waited stored $(polling)"

# ---- the service ends promptly on SIGTERM while it waits -------------------------------
export PEVRA_TIME_SCALE=0.1
start_service /svc || fail "the service ended by itself"
wait_for "the service's pid file" test -s "$pidfile"
hold
# A command stored credentials: the service's next step takes them up and
# marks them taken, under the lock.
/usr/bin/python3 -c 'import json, sys
r = json.load(open(sys.argv[1])); r["isread"] = False; json.dump(r, open(sys.argv[1], "w"))' "$vital/CPEVRAZolDetails.json"
wait_for "the service saying it waits" grep -qsF "$waiting $holder" "$logdir"/pevraservice_*.log
kill -TERM "$service"
# Only a hang reaches this bound: the log says below how the wait ended.
for _ in $(seq 2400); do ended "$service" && break; sleep 0.05; done
ended "$service" || fail "the service did not end within 2 minutes of SIGTERM while another process holds the lock"
wait "$service" 2>/dev/null || true
service=
slog=$(cat "$logdir"/pevraservice_*.log | tr -d '\n')
[[ $slog == *"Stopped waiting for the lock /opt/pevra/vital/.records.lock: the run is stopping"* ]] ||
  fail "the stop did not end the service's wait"
[[ $slog == *"Service stopped"* ]] || fail "the service did not stop as after a stop"
[ ! -e "$pidfile" ] || fail "the service left its pid file"
let_go
echo "lockwait.sh: ok"
