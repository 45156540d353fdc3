#!/usr/bin/env bash
# A queued self-update of the agent on the built program with the simulated
# controller: the queue's item is the agent's own, newer component; the
# queued-update run downloads it and installs it with esxcli, and the
# component's own install step runs the new agent's DEPLOYFINISH with the
# install's result while the run that installs it still holds the stage.
# The self-update completes: the new agent's DEPLOYFINISH succeeds, the item
# ends Complete with its result, and the self-update markers are cleared.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/taskqueue.bash"
make_host_root
reachable_controller

fail() { echo "queuedselfupdate.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
log=$root/opt/pevra/tmp/pevra_1.log
mkdir -p "$root/var/tmp/pevra/stage"

# pevra.zip holds the depot PEVRA_2026.10.00-1.zip, the agent's own newer
# component; its install step, as the agent's package has it, leaves the
# recovery marker for the new agent and runs its DEPLOYFINISH with the
# result 1 (the install succeeded).
queue_component pevra.zip PEVRA_2026.10.00-1.zip '{"Name":"Pevra Agent","Version":"2026.10.00"}'
cat >"$root/sim/esxcli/pevra-install-step" <<'SH'
#!/bin/sh
mkdir -p "$PEVRA_ROOT/usr/local/pevra"
: >"$PEVRA_ROOT/usr/local/pevra/pevra_recovery.dat"
exec "$PEVRA_ROOT/opt/pevra/bin/pevra" -deployfinish pevrareturncode=1
SH
chmod 755 "$root/sim/esxcli/pevra-install-step"
/usr/bin/python3 - "$root/sim/esxcli/state.json" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
state["payloads"] = {"PEVRA_2026.10.00-1.zip": {"apply": {
    "output": "Installation Result\n   Message: Operation finished successfully.\n   Reboot Required: false\n"
              "   Components Installed: PEVRA_2026.10.00-1\n   Components Removed:\n   Components Skipped:\n",
    "status": 0,
    "runs": ["/sim/esxcli/pevra-install-step"]}}}
json.dump(state, open(sys.argv[1], "w"))
PY
plant_queued_request '{"OperationRequestor":"ZRQuinsar","Mode":"ondemand","StagingDirectory":"/var/tmp/pevra/stage"}'
set +e
out=$("$PEVRA_BIN" -deploy 2>&1)
status=$?
set -e
[ -f "$log" ] || fail "no log ($status: $out)"

[ "$status" = 0 ] || fail "the run failed: $status: $out"
grep -q 'Component (pevra.zip) deployment completed with (Success)' <<<"$out" || fail "no install: $out"

# The new agent's DEPLOYFINISH: the old run still held the stage, and the
# result was recorded all the same.
[ -f "$root/sim/esxcli/runs.jsonl" ] || fail "the install step never ran: $out"
finish=$(/usr/bin/python3 -c 'import json, sys
lines = open(sys.argv[1]).readlines()
r = json.loads(lines[-1])
print("%d runs, status %d: %s" % (len(lines), r["status"], r["output"]))' "$root/sim/esxcli/runs.jsonl")
[ "$finish" = "1 runs, status 0: Another staging operation is in progress. The self-update result is recorded; the other Zol queued updates are left to that operation" ] ||
  fail "DEPLOYFINISH: $finish"
# It left the staging directory to the run that installs from it.
[ "$(grep -c 'Clearing staging directory' "$log")" = 1 ] || fail "the staging directory was cleared again"

# The item: taken, completed by the new agent with its result, then closed
# by the old run with the install's.
patches=$(zolsim_answer '{"op":"journal"}' | /usr/bin/python3 -c 'import json, sys
for e in json.load(sys.stdin).get("entries", []):
    if e.get("event") == "taskqueue_patch":
        b = json.loads(e["body"])
        print(b.get("State"), (b.get("Result") or {}).get("MessageId"))')
[ "$patches" = "InProgress None
Complete Success
Complete Success" ] || fail "item writes: $patches"
item=$(zolsim_answer '{"op":"taskqueue_read"}' | /usr/bin/python3 -c 'import json, sys
i = json.load(sys.stdin)["items"][0]; print(i["State"], i["Result"]["MessageId"])')
[ "$item" = "Complete Success" ] || fail "item: $item"

# The self-update is over: its markers are cleared, the recovery marker is
# gone, and the run reported the queue completed.
value() {
  /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get(sys.argv[2]))' "$vital/$1.json" "$2"
}
[ "$(value CPEVRAData IsSelfUpdate)" = False ] || fail "IsSelfUpdate $(value CPEVRAData IsSelfUpdate)"
[ "$(value CPEVRAData ZRTRELMPID)" = 0 ] || fail "ZRTRELMPID $(value CPEVRAData ZRTRELMPID)"
[ ! -e "$root/usr/local/pevra/pevra_recovery.dat" ] || fail "the recovery marker stayed"
[ "$(value CPEVRASettingsData MessageID)" = ZolQueuedUpdateCompleted ] ||
  fail "MessageID $(value CPEVRASettingsData MessageID)"
