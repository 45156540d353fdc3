#!/usr/bin/env bash
# The built program against a controller that breaks its side of HTTPS:
# a kept connection the controller closed while the stage waited between
# mount attempts (the close is seen before the next request, which goes on a
# new connection, and the stage goes on to a settled end; the process never
# ends on SIGPIPE), and a
# controller that stops answering in the service's cycle (the call fails at
# the read time-out and the next cycle runs).
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/service.bash"
make_host_root
reachable_controller
service=
trap '[ -n "$service" ] && kill -KILL "$service" 2>/dev/null; kill "$simpid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root" "$state"' EXIT

fail() { echo "brokenpeer.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
logdir=$root/opt/pevra/tmp
export PEVRA_TIME_SCALE=0.001

# member RECORD NAME: a member of a local record, as JSON.
member() {
  /usr/bin/python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1])).get(sys.argv[2])))' \
    "$vital/$1.json" "$2"
}
# journal PYTHON: the expression over the HTTPS events since the journal was
# cleared ("e", in order), printed.
journal() {
  /usr/bin/python3 -c 'import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
s.sendall(b"{\"op\":\"journal\",\"events\":[\"https_request\",\"https_close\",\"https_stall\"]}\n")
e = json.loads(s.makefile().readline())["entries"]
print(eval(sys.argv[2]))' "$zolsim_dir/control.sock" "$1"
}

# ---- a stage whose retry meets the connection the controller closed --------------
mkdir -p "$root/media/sp/packages"
echo a >"$root/media/sp/packages/a.rpm"
zolsim_ask "{\"op\":\"virtual_media_images\",\"images\":{\"HTTPS://h/B.ISO\":{\"fixture\":\"$root/media/sp\",\"host_mount\":\"/vmfs/volumes/sp\"}}}"
echo '{"RequestStatus":"Pending","StageRetryCount":1,"StageRetryDelay":6000,"UriBaseline":"HTTPS://h/B.ISO","OperationMode":"Online"}' >"$root/settings.json"
echo '{"Mode":"ondemand","StagingDirectory":"/var/tmp/stage"}' >"$root/pevra.json"
plant_records "$root/settings.json" "$root/pevra.json"
zolsim_store /redfish/v1/systems/1/zrserversettings/ '{"InstallState":{"State":"Uninitialized"}}'
# The slot stays busy, so the stage waits (6 s scaled) before its retry;
# the controller drops a kept connection that idles for 0.75 s. The wait is
# the agent's own and scaled; the margin is for a loaded controller, whose
# idle close may come seconds late.
zolsim_ask '{"op":"fault","kind":"virtual_media_connections","count":-1}'
zolsim_ask '{"op":"fault","kind":"https_idle_close","idle":0.75,"count":-1}'
zolsim_ask '{"op":"clear_journal"}'
log=$logdir/pevra_1.log
lines=$(wc -l <"$log")
set +e
"$PEVRA_BIN" -stage >"$root/out.txt" 2>&1
status=$?
set -e
out=$(grep -v '^Zol has been configured in one of the high security modes' "$root/out.txt" || true)
[ "$status" = 1 ] || fail "stage: status $status (141: ended by SIGPIPE), output: $out"
[ "$(grep -c '^Mounting Baseline URI HTTPS://h/B.ISO...$' <<<"$out")" = 2 ] || fail "stage: not both attempts ran: $out"
[ "$(tail -n 1 <<<"$out")" = "ISO Mounting failed; Staging Failed" ] || fail "stage: output [$out]"
[ "$(member CPEVRASettingsData RequestStatus)" = '"StageFailed"' ] ||
  fail "stage: request state $(member CPEVRASettingsData RequestStatus)"
# No request went out on the connection the controller had closed: it
# would have failed there, and a POST among them could not go again.
! tail -n +"$((lines + 1))" "$log" | grep -q 'Error value from Transaction is : -13 ' ||
  fail "stage: a request failed on a closed connection"
# After the controller dropped an idle connection, requests went on over a
# new one.
[ "$(journal 'any(c["event"] == "https_close" and c["by"] == "idle" and any(r["event"] == "https_request" and r["connection"] > c["connection"] for r in e[i:]) for i, c in enumerate(e))')" = True ] ||
  fail "stage: no request after an idle close"
zolsim_ask '{"op":"clear_faults"}'

# ---- a service cycle whose controller stops answering ----------------------------
# One answer never comes; the call fails at the read time-out (1 s) and the
# cycle ends, and the next cycle (the polling interval scaled) runs.
mkdir -p "$root/var/run/vmware" "$root/sim/ps"
echo '[]' >"$root/sim/ps/processes.json"
echo '{"RequestStatus":"Idle"}' >"$root/settings.json"
echo '{"Mode":"autodeploy","OperationRequestor":"ZRQuinsar","StagingDirectory":"/stage","PollingIntervalInMinutes":5,"SelfUpdateStatus":"None","IsSelfUpdate":false}' >"$root/pevra.json"
plant_records "$root/settings.json" "$root/pevra.json"
zolsim_ask '{"op":"fault","kind":"https_stall","at":"answer"}'
zolsim_ask '{"op":"clear_journal"}'
export PEVRA_ZOL_HTTP_READ_TIMEOUT=1
start_service /svc || fail "service: ended by itself or no cycle ended"
# Each cycle ends with its verdict on the (empty) request.
cycles() { grep -c 'No action needed, firmware deployment request is empty' "$logdir"/pevraservice_*.log 2>/dev/null || true; }
# Only a hang reaches this bound.
for _ in $(seq 1200); do
  [ "$(cycles)" -ge 2 ] && break
  kill -0 "$service" 2>/dev/null || break
  sleep 0.05
done
[ "$(cycles)" -ge 2 ] || fail "service: no cycle after the stalled one ($(cycles) ended)"
kill -TERM "$service"
wait "$service" || fail "service: ended with status $?"
service=
[ "$(journal 'sum(1 for x in e if x["event"] == "https_stall")')" = 1 ] || fail "service: the controller never stalled"
# The client let the stalled connection go at its time-out (the simulator
# itself gives up after 30 s).
held=$(journal '[x.get("held") for x in e if x["event"] == "https_close" and x["by"] == "client" and x["connection"] == [s for s in e if s["event"] == "https_stall"][0]["connection"]]')
/usr/bin/python3 -c 'import sys; h = eval(sys.argv[1]); sys.exit(0 if len(h) == 1 and 0.9 <= h[0] < 20 else 1)' "$held" ||
  fail "service: the stalled connection was held for $held s"
grep -q ' is : -13 and error' "$logdir"/pevraservice_*.log || fail "service: the stalled call did not fail"
