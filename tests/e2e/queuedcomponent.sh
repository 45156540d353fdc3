#!/usr/bin/env bash
# DEPLOY in the queued-update mode on the built program with the simulated
# controller: one Pending item of the agent, its component downloaded from
# the firmware repository and installed with esxcli, which asks for a
# reset. The item is taken, closed Complete with SystemResetRequired, and
# the run ends asking for the reboot it may not do itself.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
make_host_root
reachable_controller

fail() { echo "queuedcomponent.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
log=$root/opt/pevra/tmp/pevra_1.log
mkdir -p "$root/var/tmp/pevra/stage" "$state/repository"

# c1.zip holds the bundle C1_1.0-1.zip, a depot esxcli takes; its apply
# asks for a reboot.
/usr/bin/python3 - "$state/repository/c1.zip" <<'EOF'
import io, sys, zipfile
bundle = io.BytesIO()
with zipfile.ZipFile(bundle, "w") as z:
    z.writestr("metadata.zip", "metadata")
    z.writestr("index.xml", "<vendorList/>")
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("C1_1.0-1.zip", bundle.getvalue())
EOF
/usr/bin/python3 - "$root/sim/esxcli/state.json" <<'EOF'
import json, sys
state = json.load(open(sys.argv[1]))
state["payloads"] = {"C1_1.0-1.zip": {"apply": {"output": "Installation Result\n   Message: The update completed "
    "successfully, but the system needs to be rebooted for the changes to be effective.\n   Reboot Required: true\n"
    "   Components Installed: C1\n", "status": 0}}}
json.dump(state, open(sys.argv[1], "w"))
EOF

# ask JSON: one control operation's answer.
ask() {
  /usr/bin/python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(sys.argv[2].encode() + b"\n")
print(s.makefile().readline())' "$state/control.sock" "$1"
}
component=$(ask '{"op":"taskqueue_component","entry":{"Filename":"c1.zip","UpdatableBy":["RuntimeAgent"]}}' |
  /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["uri"])')
zolsim_ask "{\"op\":\"taskqueue_add\",\"item\":{\"Filename\":\"c1.zip\",\"Component\":\"$component\"}}"

# The manager queued it: its document asks for queued updates.
zolsim_store /redfish/v1/systems/1/zrserversettings/firmwaredriverbaselinesettings/ \
  '{"InstallState":{"State":"Staged","MessageID":"","UpdateSubOperationAllowed":"Ignore"},"InstallType":"FirmwareAndOSDrivers","EnableZolQueuedUpdates":true,"BaselineUri":"NULL"}'
printf '{"RequestStatus":"Staged","EnableZolQueuedUpdates":true,"MessageID":""}' >"$root/settings.json"
printf '{"OperationRequestor":"ZRQuinsar","Mode":"ondemand","StagingDirectory":"/var/tmp/pevra/stage"}' >"$root/pevra.json"
plant_records "$root/settings.json" "$root/pevra.json"
rm -f "$root/sim/calls.jsonl"
set +e
out=$("$PEVRA_BIN" -deploy 2>&1)
status=$?
set -e
[ -f "$log" ] || fail "no log ($status: $out)"
entries=$(cat "$log")

patches=$(ask '{"op":"journal"}' | /usr/bin/python3 -c 'import json, sys
for e in json.load(sys.stdin).get("entries", []):
    if e.get("event") == "taskqueue_patch":
        print(json.dumps(json.loads(e["body"]), sort_keys=True))')
first=$(sed -n 1p <<<"$patches")
last=$(tail -n 1 <<<"$patches")
[ "$first" = '{"ResultLog": "!PEVRA!", "State": "InProgress"}' ] || fail "not taken first: $patches; $out"
grep -q '"Result": {"MessageId": "SystemResetRequired"}' <<<"$last" || fail "not closed with the reset: $patches"
grep -q '"State": "Complete"' <<<"$last" || fail "not Complete: $patches"

value() {
  /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get(sys.argv[2]))' "$vital/$1.json" "$2"
}
[ "$(value CPEVRASettingsData InstallOrStageOccurredViaMode)" = DeployedInOnDemandZolQueuedMode ] ||
  fail "mode mark $(value CPEVRASettingsData InstallOrStageOccurredViaMode)"
[ "$(value CPEVRASettingsData MessageID)" = ZolQueuedUpdateRebootRequired ] ||
  fail "MessageID $(value CPEVRASettingsData MessageID)"
grep -Eq '^[0-9]{14}$' <<<"$(value CPEVRAData LastBootUptime)" || fail "boot time $(value CPEVRAData LastBootUptime)"
grep -q 'Reset server request is not processed by PEVRA' <<<"$entries" || fail "reset not declined: $out"
grep -q 'Component (c1.zip) deployment completed with (SystemResetRequired)' <<<"$entries" || fail "no install: $out"
[ ! -e "$root/var/tmp/pevra/stage/c1.zip" ] || fail "the archive stayed in the staging directory"
! grep -q '"system", "shutdown", "reboot"' "$root/sim/calls.jsonl" 2>/dev/null || fail "the host was rebooted"
