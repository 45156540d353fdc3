#!/usr/bin/env bash
# DEPLOYREBOOT in the queued-update mode on the built program with the
# simulated controller: three Complete items, the administrator's request
# waiting for its reboot, and the reboot option deciding the end of the
# run: "IfNeeded" completes without a reboot, "Always" reboots the host
# and waits for it to go down.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
make_host_root
reachable_controller

fail() { echo "queuedupdate.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
log=$root/opt/pevra/tmp/pevra_1.log
unit='\[zolqueuedupdateexecutor:[0-9]*\] :: '
mkdir -p "$root/var/tmp/pevra/stage"

for name in a b c; do
  zolsim_ask "{\"op\":\"taskqueue_add\",\"item\":{\"State\":\"Complete\",\"Filename\":\"$name.zip\"}}"
done

# run ACTION: the program with that reboot option; $out, $status, $entries
# (the executor's log lines of the run) and $messageId (the local Settings).
lines=0
run() {
  printf '{"RequestStatus":"InstalledPendingReboot","EnableZolQueuedUpdates":true,"MessageID":"",
           "RebootOptions":{"Action":"%s","DelaySeconds":60,"RebootMessage":"Rebooting this server"}}' \
    "$1" >"$root/settings.json"
  printf '{"OperationRequestor":"OS Administrator","Mode":"ondemand","StagingDirectory":"/var/tmp/pevra/stage"}' >"$root/pevra.json"
  plant_records "$root/settings.json" "$root/pevra.json"
  rm -f "$root/sim/calls.jsonl"
  set +e
  out=$("$PEVRA_BIN" -deployreboot 2>&1)
  status=$?
  set -e
  [ -f "$log" ] || fail "no log"
  entries=$(tail -n +"$((lines + 1))" "$log" | grep "$unit" | sed "s/.*$unit//" || true)
  lines=$(wc -l <"$log")
  messageId=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("MessageID"))' \
    "$vital/CPEVRASettingsData.json")
}
reboots() { grep -c '"system", "shutdown", "reboot"' "$root/sim/calls.jsonl" 2>/dev/null || true; }

run IfNeeded
[ "$status" = 0 ] || fail "IfNeeded: status $status ($out)"
[ "$messageId" = ZolQueuedUpdateCompleted ] || fail "IfNeeded: MessageID $messageId"
grep -q 'Number of entries in the task queue is 3' <<<"$entries" || fail "IfNeeded: queue not walked: $entries"
! grep -q 'Cumulative Reboot' <<<"$entries" || fail "IfNeeded: flag lines for Complete items"
[ "$(reboots)" = 0 ] || fail "IfNeeded: rebooted"

run Always
[ "$messageId" = ZolQueuedUpdateRebootRequired ] || fail "Always: MessageID $messageId"
grep -q 'The reboot action return code \[34\]' <<<"$entries" || fail "Always: no reboot: $entries"
[ "$(reboots)" = 1 ] || fail "Always: the reboot was not asked of the host once: $(cat "$root/sim/calls.jsonl")"
