#!/usr/bin/env bash
# The service as the host runs it, on the built program with the simulated
# controller: the pid file while it runs, and the orderly end on SIGTERM and
# on SIGUSR1 (exit status 0, pid file gone, the handler's entry once,
# ServiceState "Stopped" on the controller and locally, the stored
# credentials marked for reloading); a second signal changes nothing. A stop
# while another run holds the REST tool's lock (a command mid-download):
# the service's "Stopped" waits out that run's exchange and reaches the
# controller; a holder past the longest exchange leaves the controller's
# old state, and the log says so at ERROR. A stop in the middle of a cycle
# beside a suspended holder ends that cycle at its next wait.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/service.bash"
make_host_root

fail() { echo "service.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
logdir=$root/opt/pevra/tmp
pidfile=$root/var/run/vmware/daemon-pevra-pevra.pid
simpid=
state=$(mktemp -d)
service=
holder=
trap '[ -n "$service" ] && kill -KILL "$service" 2>/dev/null; [ -n "$holder" ] && kill -KILL "$holder" 2>/dev/null; kill "$simpid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root" "$state"' EXIT

# An older controller reached over the host channel, in production mode,
# where the channel's login takes the empty pair.
cp "$PEVRA_SOURCE_DIR/sim/fixtures/lspci/oldgeneration.txt" "$root/sim/lspci/listing"
export PEVRA_ZOL_PCI_PATTERN=1f7e:00e4
start_zolsim "$state" --set generation=5 --set security_state=3

# control OP-JSON: one operation on the simulator's control socket.
control() {
  /usr/bin/python3 - "$state/control.sock" "$1" <<'PY'
import json, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
s.sendall((sys.argv[2].replace("\n", " ") + "\n").encode())
answer = json.loads(s.makefile().readline())
if not answer.get("ok"):
    sys.stderr.write(json.dumps(answer) + "\n")
sys.exit(0 if answer.get("ok") else 1)
PY
}
control '{"op": "security", "users": {"": {"password": ""}}}' || fail "security users not set"
control '{"op": "dataservice_store", "path": "/redfish/v1/systems/1/zrpevra/", "body":
  {"PollingIntervalInMinutes": 5, "StagingDirectory": "/tmp/stagingdirectory", "Mode": "autostage",
   "OperationRequestor": "OS Administrator", "ServiceState": "Disabled", "SelfUpdateStatus": "None"}}' \
  || fail "program namespace not stored"
mkdir -p "$root/var/run/vmware"

# member FILE NAME: a top member of a record file, as JSON.
member() {
  /usr/bin/python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1])).get(sys.argv[2])))' "$1" "$2"
}
# controller_member NAME: the same of the program's namespace on the controller.
controller_member() {
  /usr/bin/python3 - "$state/dataservice.json" "$1" <<'PY'
import json, sys
for resource in json.load(open(sys.argv[1])):
    if resource["path"].lower().rstrip("/") == "/redfish/v1/systems/1/zrpevra":
        print(json.dumps((resource.get("body") or {}).get(sys.argv[2])))
PY
}

for signal in TERM USR1; do
  start_service || fail "$signal: the service ended by itself"
  [ -f "$pidfile" ] || fail "$signal: no pid file"
  [ "$(cat "$pidfile")" = "$service" ] || fail "$signal: pid file holds [$(cat "$pidfile")], not $service"
  [ "$(wc -c <"$pidfile")" = "${#service}" ] || fail "$signal: the pid file holds more than the pid"
  [ "$(member "$vital/CPEVRAZolDetails.json" isread)" = true ] || fail "$signal: isread not set while running"

  kill -"$signal" "$service"
  kill -"$signal" "$service" 2>/dev/null || true
  status=0
  wait "$service" || status=$?
  service=
  [ "$status" = 0 ] || fail "$signal: exit status $status"
  [ ! -e "$pidfile" ] || fail "$signal: pid file left behind"
  log=$(cat "$logdir"/pevraservice_*.log)
  [ "$(grep -c 'In killSignalHandler(); received kill signal$' <<<"$log")" = 1 ] || fail "$signal: handler entry not once"
  [ "$(grep -c ':: Service stopped$' <<<"$log")" = 1 ] || fail "$signal: no single Service stopped entry"
  [ "$(member "$vital/CPEVRAData.json" ServiceState)" = '"Stopped"' ] || fail "$signal: local ServiceState $(member "$vital/CPEVRAData.json" ServiceState)"
  [ "$(controller_member ServiceState)" = '"Stopped"' ] \
    || fail "$signal: controller ServiceState $(controller_member ServiceState)"
  [ "$(member "$vital/CPEVRAZolDetails.json" isread)" = false ] || fail "$signal: isread not cleared"
  # The next run starts from a state the controller no longer holds.
  control '{"op": "dataservice_store", "path": "/redfish/v1/systems/1/zrpevra/", "body":
    {"PollingIntervalInMinutes": 5, "StagingDirectory": "/tmp/stagingdirectory", "Mode": "autostage",
     "OperationRequestor": "OS Administrator", "ServiceState": "Disabled", "SelfUpdateStatus": "None"}}' \
    || fail "program namespace not stored again"
done

# ---- a stop beside another run's controller exchange ----------------------------------
# hold_rest_lock: another process takes the REST tool's lock and keeps it
# until $root/release exists ($holder its pid).
hold_rest_lock() {
  rm -f "$root/release" "$root/holder.out"
  /usr/bin/python3 -c 'import fcntl, os, sys, time
f = open(sys.argv[1], "a+"); fcntl.flock(f, fcntl.LOCK_EX); print("held", flush=True)
while not os.path.exists(sys.argv[2]): time.sleep(0.05)' "$logdir/zolrest.lock" "$root/release" \
    >"$root/holder.out" 2>&1 </dev/null &
  holder=$!
  wait_for "the other run's lock" grep -q held "$root/holder.out"
}
# The end's wait for the lock, said after the service noted its stop.
end_waits() { sed -n '/:: Service stopped$/,$p' "$logdir"/pevraservice_*.log | grep -q "Waiting for the lock /opt/pevra/tmp/zolrest.lock"; }
# end_beside_holder WHAT: the service's end (only a hang outlasts the
# wait), then the holder's.
end_beside_holder() {
  wait_for "$1" ended "$service"
  wait "$service" 2>/dev/null || true
  service=
  kill -KILL "$holder"
  wait "$holder" 2>/dev/null || true
  holder=
}
stop_beside_holder() {
  local what=$1
  start_service || fail "$what: the service ended by itself"
  [ "$(controller_member ServiceState)" = '"Running"' ] || fail "$what: controller ServiceState $(controller_member ServiceState) while running"
  hold_rest_lock
  kill -TERM "$service"
  wait_for "$what: the end waiting for the REST tool's lock" end_waits
}

# The exchange: at this scale its bound is 45 s, the old grace 2 s; the
# holder keeps the lock well past the grace, then lets go.
PEVRA_TIME_SCALE=0.1 stop_beside_holder "a held exchange"
sleep 4
touch "$root/release"
wait_for "the service's end" ended "$service"
wait "$service" 2>/dev/null || true
service=
wait "$holder" 2>/dev/null || true
holder=
[ "$(controller_member ServiceState)" = '"Stopped"' ] \
  || fail "a held exchange: controller ServiceState $(controller_member ServiceState): $(grep -a 'lock' "$logdir"/pevraservice_*.log | tail -n 5)"
[ "$(member "$vital/CPEVRAData.json" ServiceState)" = '"Stopped"' ] || fail "a held exchange: local ServiceState"
[ ! -e "$pidfile" ] || fail "a held exchange: pid file left behind"
control '{"op": "dataservice_store", "path": "/redfish/v1/systems/1/zrpevra/", "body":
  {"PollingIntervalInMinutes": 5, "StagingDirectory": "/tmp/stagingdirectory", "Mode": "autostage",
   "OperationRequestor": "OS Administrator", "ServiceState": "Disabled", "SelfUpdateStatus": "None"}}' \
  || fail "program namespace not stored again"

# A holder that outlasts the longest exchange (5 real seconds at this scale,
# as it is stopped: a holder still at work would be waited for the real
# length): the service gives up on the lock, records its end locally, says
# the controller still shows "Running" and why, and ends.
stop_beside_holder "an exchange past its bound"
kill -STOP "$holder"
end_beside_holder "the service's end"
[ "$(controller_member ServiceState)" = '"Running"' ] || fail "past its bound: controller ServiceState $(controller_member ServiceState)"
[ "$(member "$vital/CPEVRAData.json" ServiceState)" = '"Stopped"' ] || fail "past its bound: local ServiceState"
# The log wraps long lines.
cat "$logdir"/pevraservice_*.log | tr -d '\n' |
  grep -q 'ERROR.\{1,80\}The controller still shows ServiceState "Running": writing "Stopped" failed (Unable to lock zolrest.lock)' \
  || fail "past its bound: no ERROR line: $(grep -a 'ServiceState\|lock' "$logdir"/pevraservice_*.log | tail -n 5)"
[ ! -e "$pidfile" ] || fail "past its bound: pid file left behind"

# ---- a stop in the middle of a cycle beside a suspended holder ------------------------
# Another run took the REST tool's lock and was suspended (Ctrl-Z) before
# the service started: each call of the service's cycle gives up on the
# lock. A stop in the middle of that cycle ends the cycle at its next
# wait; only the end's own "Stopped" waits out the holder's exchange (5 real
# seconds for a holder seen stopped), so the service ends in moments, not
# after a wait of that length for every call the cycle had left.
hold_rest_lock
kill -STOP "$holder"
rm -f "$logdir"/pevraservice_*.log
"$PEVRA_BIN" >/dev/null 2>&1 &
service=$!
failures() { cat "$logdir"/pevraservice_*.log 2>/dev/null | grep -c 'Unable to lock zolrest.lock'; }
wait_for "the cycle's calls giving up on the suspended holder's lock" eval '[ "$(failures)" -ge 2 ]'
kill -0 "$service" || fail "mid-cycle: the service ended by itself"
# The handler's entry is logged only once the loop looks: what follows the
# signal begins at the log's end as it is now.
stopped_at=$(cat "$logdir"/pevraservice_*.log | wc -l)
kill -TERM "$service"
end_beside_holder "the service's end after a stop mid-cycle"
after_stop=$(cat "$logdir"/pevraservice_*.log | tail -n +$((stopped_at + 1)) | tr -d '\n')
grep -q 'Stopped waiting for the lock /opt/pevra/tmp/zolrest.lock: the run is stopping' <<<"$after_stop" \
  || fail "mid-cycle: no call of the cycle was left when the stop came: $(grep -a 'lock' "$logdir"/pevraservice_*.log | tail -n 5)"
waits=$(grep -o 'Gave up waiting for the lock /opt/pevra/tmp/zolrest.lock' <<<"$after_stop" | wc -l)
[ "$waits" -le 1 ] || fail "mid-cycle: after the stop the service waited out the holder $waits times"
[ "$(member "$vital/CPEVRAData.json" ServiceState)" = '"Stopped"' ] || fail "mid-cycle: local ServiceState"
[ ! -e "$pidfile" ] || fail "mid-cycle: pid file left behind"
exit 0
