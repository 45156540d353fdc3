#!/usr/bin/env bash
# The daemon's control as an operator and the installer meet it, on the
# installed program with the simulated controller and the esxcli stand-in's
# daemon control running the installed control script, which starts the
# program as the service: REGISTER on an
# automatic mode starts the daemon, START finds it running, STOP ends it and
# records it, a daemon that takes its time leaves STOP waiting and then
# giving up without failing, DEREGISTER for the installer removes the
# provider and the lock files (and only for the installer), and a daemon
# without its control script cannot be registered. At a small time scale a
# daemon slow to come up or to end is still waited for in real time. (A
# host without esxcli is no host the built program reaches its controller
# from: the controller is found through esxcli's PCI listing; the unit
# tests show that case.)
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
make_host_root

fail() { echo "daemoncontrol.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
pidfile=$root/var/run/vmware/daemon-pevra-pevra.pid
esxcli_state=$root/sim/esxcli/state.json
run() {
  set +e
  out=$("$PEVRA_BIN" "$@" 2>&1)
  status=$?
  set -e
}
# A here-string, not a pipe: grep -q's early exit could fail a pipe under pipefail.
has() { grep -qxF "$1" <<<"$out" || fail "$2: no line [$1] in: $out"; }
member() {
  /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get(sys.argv[2]))' "$1" "$2"
}
# daemon_mode run, or slow: the host's daemon control acts only once the
# test opens the gate (bounded by ten minutes, as only a failed test leaves
# it shut).
gate=$root/daemon.gate
daemon_mode() {
  rm -f "$gate"
  /usr/bin/python3 - "$esxcli_state" "$1" "$gate" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
state["daemon"] = sys.argv[2]
state["daemonDelay"] = 600
state["daemonGate"] = sys.argv[3]
json.dump(state, open(sys.argv[1], "w"))
PY
}
open_gate() { touch "$gate"; }
ended() { ! kill -0 "$1" 2>/dev/null; }
# Waits for the daemon's pid file to be gone (the bound only a hang reaches).
wait_daemon_gone() {
  for _ in $(seq 3000); do
    [ -e "$pidfile" ] || return 0
    sleep 0.1
  done
  fail "the daemon did not end: $(cat "$pidfile")"
}
# How often the program has looked at the daemon and found the request
# still pending (it logs each such look).
pending_looks() { cat "$root"/opt/pevra/tmp/pevra_*.log 2>/dev/null | grep -cF "PEVRA $1 service request pending" || true; }
# run in the background, the daemon's gate opened once the program has
# found the request pending.
run_gated() {
  local what=$1 before
  shift
  before=$(pending_looks "$what")
  local launched=$SECONDS
  "$PEVRA_BIN" "$@" >"$root/gated.out" 2>&1 &
  local runner=$!
  for _ in $(seq 3000); do
    [ "$(pending_looks "$what")" -gt "$before" ] && break
    ended "$runner" && break
    sleep 0.1
  done
  open_gate
  local opened=$SECONDS
  status=0
  wait "$runner" || status=$?
  waited=$((SECONDS - opened))
  ran=$((SECONDS - launched))
  out=$(cat "$root/gated.out")
}

reachable_controller
# Every process of the root ends with the test, a daemon the host's control
# was still starting too.
trap '[ -f "$pidfile" ] && kill -KILL "$(cat "$pidfile")" 2>/dev/null; for p in $(/usr/bin/python3 -B "$PEVRA_SOURCE_DIR/sim/tools/rootprocesses.py" "$root" "$$"); do kill -KILL "$p" 2>/dev/null; done; kill "$simpid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root" "$state"' EXIT
mkdir -p "$root/var/run/vmware"
daemon_mode run
cd "$root"

# The host's 20 s for the daemon to come up, scaled so the built program
# makes it; the daemon started keeps this scale.
export PEVRA_TIME_SCALE=0.1
run -register
[ "$status" = 0 ] || fail "register: status $status: $out"
has "Service already registered" register
has "PEVRA Service started successfully" register
has "Registration successful" register
grep -q 'start command retCode is = 0' "$root"/opt/pevra/tmp/pevra_*.log || fail "register: no start result logged"
[ -f "$pidfile" ] || fail "register: no daemon"
[ "$(member "$vital/CPEVRAData.json" ServiceState)" = Running ] || fail "register: ServiceState"
grep -q '"args": \["daemon", "control", "start", "-s", "pevra"\], "cwd": "'"$root"'/opt/pevra/bin"' \
  "$root/sim/esxcli/daemon.jsonl" || fail "register: daemon control call: $(cat "$root/sim/esxcli/daemon.jsonl")"

run -start
[ "$status" = 0 ] || fail "start: status $status: $out"
has "PEVRA Service is already running" start

run -stop
[ "$status" = 0 ] || fail "stop: status $status: $out"
has "PEVRA Service is running; stopping it" stop
has "PEVRA Service stopped successfully" stop
wait_daemon_gone
[ "$(member "$vital/CPEVRAData.json" ServiceState)" = Stopped ] || fail "stop: ServiceState"

# The host's start and stop of the daemon take real time, however small
# the time scale: a daemon that comes up, or ends, only after START's or
# STOP's scaled 20 s have passed (a fifth of a second here) is still waited
# for, and found running or stopped.
daemon_mode slow
PEVRA_TIME_SCALE=0.01 run_gated Start -start
[ "$status" = 0 ] || fail "slow start: status $status: $out"
# A machine loaded far past its cores may bring the daemon up only after
# the 20 real seconds: then the start was waited for that long (without the
# floor it ends a moment after the gate opens, which the test opens as soon
# as it sees the request pending), and the daemon still comes.
if ! grep -qF "PEVRA Service started successfully" <<<"$out"; then
  grep -qF "PEVRA Service accepted the start request successfully" <<<"$out" || fail "slow start: $out"
  [ "$ran" -ge 19 ] || fail "slow start: not waited for in real time (the start ran ${ran} s, ${waited} s after the gate): $out"
  for _ in $(seq 1200); do
    [ -f "$pidfile" ] && break
    sleep 0.1
  done
fi
[ -f "$pidfile" ] || fail "slow start: no daemon"
daemon_mode slow
PEVRA_TIME_SCALE=0.01 run_gated Stop -stop
[ "$status" = 0 ] || fail "slow stop: status $status: $out"
has "PEVRA Service stopped successfully" "slow stop"
! grep -qF "Waiting for PEVRA Service to stop" <<<"$out" || fail "slow stop: the stop was not waited for: $out"
wait_daemon_gone
daemon_mode run

# A daemon that does not end while STOP waits its scaled five minutes (and
# its real floors): the request is left standing.
run -start
[ "$status" = 0 ] || fail "second start: status $status: $out"
has "PEVRA Service started successfully" "second start"
daemon_mode slow
PEVRA_TIME_SCALE=0.005 run -stop
[ "$status" = 0 ] || fail "stuck stop: status $status: $out"
has "Waiting for PEVRA Service to stop" "stuck stop"
has "PEVRA Service is performing an operation, Check the service status after the operation is completed" "stuck stop"
[ -f "$pidfile" ] || fail "stuck stop: the daemon ended early"
open_gate
wait_daemon_gone
daemon_mode run

# The program's provider page, as a registration leaves it on the
# controller (the namespaces stored above were never registered).
register_provider() {
  /usr/bin/python3 - "$port" "$state/https-ca.pem" "$PEVRA_SOURCE_DIR/data/PEVRAProvider_Vyr10.json" <<'PY'
import http.client, json, ssl, sys
context = ssl.create_default_context(cafile=sys.argv[2])
context.check_hostname = False
def call(method, path, body, headers):
    connection = http.client.HTTPSConnection("127.0.0.1", int(sys.argv[1]), context=context)
    connection.request(method, path, body=body, headers=headers)
    answer = connection.getresponse()
    answer.read()
    return answer
login = call("POST", "/redfish/v1/SessionService/Sessions", json.dumps({"UserName": "admin", "Password": "s3cret"}),
             {"Content-Type": "application/json"})
token = login.getheader("X-Auth-Token")
page = call("POST", "/redfish/v1/Providers/", open(sys.argv[3]).read(),
            {"Content-Type": "application/json", "X-Auth-Token": token})
sys.exit(0 if page.status in (200, 201) else "provider page answered %d" % page.status)
PY
}
# provider_deletes: how many provider DELETEs the controller received.
provider_deletes() {
  /usr/bin/python3 - "$state/journal.jsonl" <<'PY'
import json, sys
entries = [json.loads(line) for line in open(sys.argv[1])]
print(sum(1 for e in entries if e.get("event") == "https_request" and e.get("method") == "DELETE"
          and e.get("target", "").startswith("/redfish/v1/Providers/")))
PY
}

# An operator's DEREGISTER, with the daemon stopped: the provider goes, the
# lock files stay.
export PEVRA_TIME_SCALE=0.001
register_provider || fail "provider not registered"
locks="zolrest.lock ondemand.lock service.lock"
for lock in $locks; do touch "$root/opt/pevra/$lock"; done
run -deregister
[ "$status" = 0 ] || fail "deregister: status $status: $out"
has "PEVRA is not running as a service" deregister
has "Service deregistration successful" deregister
has "Successfully removed PEVRA NORVA Provider" deregister
[ "$(provider_deletes)" = 1 ] || fail "deregister: provider DELETEs $(provider_deletes)"
for lock in $locks; do [ -e "$root/opt/pevra/$lock" ] || fail "deregister: $lock removed for an operator"; done

# The installer's: the lock files go too.
zolsim_store /redfish/v1/systems/1/zrpevra/ "$PEVRA_SOURCE_DIR/data/PEVRA_Vyr10.json"
zolsim_store /redfish/v1/systems/1/zrpevra/Settings/ "$PEVRA_SOURCE_DIR/data/PEVRASettings_Vyr10.json"
register_provider || fail "provider not registered again"
run -deregister -installer
[ "$status" = 0 ] || fail "installer deregister: status $status: $out"
has "Successfully removed PEVRA NORVA Provider" "installer deregister"
[ "$(provider_deletes)" = 2 ] || fail "installer deregister: provider DELETEs $(provider_deletes)"
for lock in $locks; do
  [ ! -e "$root/opt/pevra/$lock" ] || fail "installer deregister: $lock left"
  grep -qF "Deleted $root/opt/pevra/$lock" "$root"/opt/pevra/tmp/pevra_*.log || fail "installer deregister: $lock not logged"
done

# Without the control script the daemon counts as not registered: the
# start after the install hook refuses, and so does the registration.
rm "$root/opt/pevra/bin/pevrad.sh"
zolsim_store /redfish/v1/systems/1/zrpevra/ "$PEVRA_SOURCE_DIR/data/PEVRA_Vyr10.json"
zolsim_store /redfish/v1/systems/1/zrpevra/Settings/ "$PEVRA_SOURCE_DIR/data/PEVRASettings_Vyr10.json"
register_provider || fail "provider not registered a third time"
run -register
[ "$status" = 1 ] || fail "register without script: status $status: $out"
has "Failed to get details of PEVRA Service; PEVRA may not be registered as a service" "register without script"
has "Registration failed" "register without script"
exit 0
