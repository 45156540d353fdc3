#!/usr/bin/env bash
# ACTIVATE and VERIFY as an operator runs them, on the built program with
# the simulated controller and the esxcli stand-in (which restarts nothing:
# it moves its boot time on): a forced activation hands esxcli the reboot
# message as one argument, the verification after the "reboot" activates
# the request, an unconfirmed activation runs nothing, a failed reboot on a
# host outside maintenance mode tells the managers both, and a forced
# verification closes the request.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
make_host_root
# No daemon of the program is registered with this host's daemon control
# (the installed control script taken away): no run here starts the service.
rm "$root/opt/pevra/bin/pevrad.sh"
reachable_controller
. "$(dirname "$0")/support/records.bash"
. "$(dirname "$0")/support/managercopy.bash"

fail() { echo "activate.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
esxcli_state=$root/sim/esxcli/state.json
staging=$root/var/tmp/stage

# esxcli STATE-MEMBERS-JSON: merged into the stand-in's state.
esxcli() {
  /usr/bin/python3 -c 'import json, sys
s = json.load(open(sys.argv[1])); s.update(json.loads(sys.argv[2])); json.dump(s, open(sys.argv[1], "w"))' \
    "$esxcli_state" "$1"
}
boot_record() { date -d "@$1" +%Y%m%d%H%M%S; }
# The argument vectors of esxcli's shutdown calls so far, one line each.
shutdowns() {
  /usr/bin/python3 -c 'import json, sys
for line in open(sys.argv[1]):
    c = json.loads(line)
    if c["tool"] == "esxcli" and c["args"][1:2] == ["shutdown"]:
        print(json.dumps(c["args"]))' "$root/sim/calls.jsonl"
}
# The MessageID and RequestStatus values the controller was sent, in order.
status_patches() {
  /usr/bin/python3 -c 'import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(b"{\"op\":\"journal\",\"events\":[\"https_request\"]}\n")
a = json.loads(s.makefile().readline())
for e in a["entries"]:
    if e.get("method") == "PATCH" and "Settings" in e.get("target", ""):
        b = json.loads(e.get("body") or "{}")
        for k in ("MessageID", "RequestStatus"):
            if k in b:
                print("%s=%s" % (k, b[k]))' "$zolsim_dir/control.sock"
}
# $out without its last line end.
run() {
  run_status "$@" </dev/null
  out=$(grep -v '^Zol has been configured in one of the high security modes' <<<"$out" || true)
}

# The host booted a day ago; the deploy recorded that boot.
boot=$(( $(date +%s) - 86400 ))
esxcli "{\"bootTime\": $boot, \"shutdownStatus\": 0, \"maintenanceMode\": \"Disabled\"}"

# A staged manager copy (run by the update-manager stand-in) with the two
# components the inventory names.
lay_out_manager_copy "$staging" a.rpm b.zip
echo '{"verify": {"report": {"document": {"combinedreport": {"updatetobeappliedreport": {"system": {}}}}}}}' \
  >"$root/sim/trelm/scenario.json"
# The inventory the deploy left, locally and in the controller's copy (a
# run may take that one over).
plant_inventory() {
  local entry='{"ComponentFileName": "%s", "DeploymentResult": "SuccessRebootRequired"}'
  local inventory
  # shellcheck disable=SC2059
  inventory="[$(printf "$entry" a.rpm), $(printf "$entry" b.zip)]"
  /usr/bin/python3 -c 'import json, sys
try:
    r = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    r = {}
r["ComponentInventory"] = json.loads(sys.argv[2])
json.dump(r, open(sys.argv[1], "w"))' "$vital/CSystemInventory.json" "$inventory"
  zolsim_store /redfish/v1/systems/1/zrpevra/systeminventory/ "{\"ComponentInventory\": $inventory}"
}

# plant_request STATE LASTBOOT VERIFY
plant_request() {
  cat >"$root/settings.json" <<EOF
{"RequestStatus": "$1", "SaveLogs": false, "UpdateSubOperationAllowed": "Ignore",
 "RebootOptions": {"Action": "Always", "DelaySeconds": 300, "RebootMessage": "a \"b\"; \$(x)"}}
EOF
  printf '{"Mode": "ondemand", "LastBootUptime": "%s", "Verify": "%s", "StagingDirectory": "/var/tmp/stage"}' \
    "$2" "$3" >"$root/pevra.json"
  plant_records "$root/settings.json" "$root/pevra.json"
}

# ---- a forced activation: the reason reaches esxcli unchanged ------------------------
plant_request installedpendingreboot "$(boot_record "$boot")" autoVerify
run -activate force
expect 0 "System is going to be rebooted in 10 seconds" "forced activation"
[ "$(shutdowns)" = '["system", "shutdown", "reboot", "-d", "10", "-r", "a \"b\"; $(x)"]' ] ||
  fail "forced activation: esxcli got $(shutdowns)"
[ "$(value CPEVRASettingsData 'r["RequestStatus"]')" = '"Activating"' ] || fail "forced activation: state not Activating"
grep -q 'PEVRA is requesting system reboot' "$state/healthlog.json" || fail "forced activation: no health-log entry"

# ---- the verification after that boot ------------------------------------------------
plant_inventory
run -verify
expect 0 "Verification successful" "verify after the reboot"
[ "$(value CPEVRASettingsData 'r["RequestStatus"]')" = '"Activated"' ] || fail "verify: not Activated"
[ "$(value CPEVRAData 'r["Verify"]')" = '"noVerify"' ] || fail "verify: Verify $(value CPEVRAData 'r["Verify"]')"
# The host's boot as the program works it out from the uptime: the stand-in's
# new boot, or a few seconds after it on a loaded machine.
recorded=$(value CPEVRAData 'r["LastBootUptime"]')
near=0
for late in 0 1 2 3; do
  [ "$recorded" = "\"$(boot_record $((boot + 10 + late)))\"" ] && near=1
done
[ $near = 1 ] || fail "verify: LastBootUptime $recorded"

# ---- no confirmation: nothing runs ---------------------------------------------------
plant_request InstalledPendingReboot "$(boot_record $((boot + 10)))" autoVerify
run -activate
expect 1 "Ready to activate need to reboot the server proceed with reboot?[yes/no]:Activate aborted" "unconfirmed activation"
[ "$(shutdowns | wc -l)" = 1 ] || fail "unconfirmed activation: esxcli ran"

# ---- a failed reboot on a host outside maintenance mode ------------------------------
esxcli '{"shutdownStatus": 1}'
before=$(status_patches | wc -l)
run -activate force
expect 1 "Reboot Failed" "failed reboot"
[ -f "$staging/pevrasystemreboot.log" ] && [ -f "$staging/pevramaintenancemode.log" ] ||
  fail "failed reboot: the console logs are missing"
patches=$(status_patches | tail -n +$((before + 1)))
[ "$patches" = "MessageID=Success
RequestStatus=Activating
MessageID=SystemNotInMaintenanceMode
MessageID=RebootError
RequestStatus=ActivateFailed" ] || fail "failed reboot: the controller was sent $patches"

# ---- a forced verification -----------------------------------------------------------
plant_request InstalledPendingReboot "$(boot_record $((boot + 10)))" autoVerify
run -verify force
expect 0 "Force Verification successful" "forced verification"
[ "$(value CPEVRASettingsData 'r["RequestStatus"]')" = '"Activated"' ] || fail "forced verification: not Activated"
[ "$(value CPEVRAData 'r["Verify"]')" = '"noVerify"' ] || fail "forced verification: Verify left open"
