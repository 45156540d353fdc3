#!/usr/bin/env bash
# DEPLOY as a user runs it, on the built program with the simulated
# controller and a staged baseline whose update manager is the stand-in:
# the refusal of a request that waits for its reboot, a deploy that needs a
# reboot (pending reboot, boot time, results file, the registration for the
# verification after the reboot, the settings backup), DEPLOYREBOOT then
# running only the reboot, a deploy without a reboot activated by the verify
# run, components that failed, and the program killed while the manager runs.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/records.bash"
. "$(dirname "$0")/support/managercopy.bash"
make_host_root
# No daemon of the program is registered with this host's daemon control
# (the installed control script taken away): no run here starts the service.
rm "$root/opt/pevra/bin/pevrad.sh"
reachable_controller

fail() { echo "deploy.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
log=$root/opt/pevra/tmp/pevra_1.log

# The staged baseline: a manager copy of the new layout whose program runs
# the stand-in, and two components.
stage=$root/stage
lay_out_manager_copy "$stage" c1 c2
mkdir -p "$root/sim/ps"
echo '[]' >"$root/sim/ps/processes.json"
# The host booted a day ago and stays booted until a reboot moves it on.
/usr/bin/python3 -c 'import json, sys, time
s = json.load(open(sys.argv[1])); s.update(bootTime=int(time.time()) - 86400, shutdownStatus=0)
json.dump(s, open(sys.argv[1], "w"))' "$root/sim/esxcli/state.json"

# request STATE SCENARIO: a staged request on demand, the inventory of the
# two components, and what the manager's deploy run is to report.
request() {
  printf '{"RequestStatus":"%s","UpdateSubOperationAllowed":"Ignore","SaveLogs":false,"OperationMode":"Online",'`
    `'"UriBaseline":"https://h/b.iso","UriBaselineVersion":"2026.01"}' "$1" >"$root/settings.json"
  printf '{"Mode":"ondemand","StagingDirectory":"/stage","IsSelfUpdate":false}' >"$root/pevra.json"
  plant_records "$root/settings.json" "$root/pevra.json"
  # The run pulls the controller's inventory over the local one.
  local inventory='{"ComponentInventory":[{"ComponentFileName":"c1","DeploymentResult":""},'`
    `'{"ComponentFileName":"c2","DeploymentResult":""}],"FirmwareComponentCount":2}'
  printf '%s' "$inventory" >"$vital/CSystemInventory.json"
  zolsim_store /redfish/v1/systems/1/zrpevra/SystemInventory/ "$inventory"
  printf '%s' "$2" >"$root/sim/trelm/scenario.json"
  rm -rf "$root/var/log/trelm"
}

# ---- a request that waits for its reboot is not deployed again ----------
request InstalledPendingReboot '{}'
run_status -deploy
expect 1 "Current deploy status is InstalledPendingReboot. Deployment not allowed
" "pending reboot"

# ---- a deploy that needs a reboot ---------------------------------------
request Staged '{"deploy": {"class": 3, "succeeded": ["c1", "c2"]}}'
run_status -deploy
results=/opt/pevra/tmp/logs/pevra_deploy_results.txt
expect 0 "Deploying using baseline 2026.01
Deployment successful
Reboot required
For more details use pevra -status command or review $results
Registration successful
Registering PEVRA service for autoVerification
" "reboot required"
[ "$(value CPEVRASettingsData 'r["RequestStatus"]')" = '"InstalledPendingReboot"' ] || fail "state after class 3"
[ -s "$root$results" ] || fail "no results file"
# The host's boot time as the esxcli stand-in tells its uptime.
boot=$(value CPEVRAData 'r["LastBootUptime"]')
[[ $boot =~ ^\"[0-9]{14}\"$ ]] || fail "LastBootUptime $boot"
# The settings backup before the run, taken up after it: the program looks
# for it beside the executable, in the installed tree's config/, and removes
# it (the controller's namespaces being there, they are not overwritten).
grep -qF "Exported to /opt/pevra/tmp/../config/backup_cfg_installing.dat successfully" "$root"/opt/pevra/tmp/pevra_*.log \
  || fail "no settings backup before the run"
[ ! -e "$root/opt/pevra/config/backup_cfg_installing.dat" ] || fail "the settings backup was left for another import"
calls=$(cat "$root/sim/calls.jsonl" 2>/dev/null || true)
grep -q '"uptime"' <<<"$calls" ||
  fail "esxcli was not asked for the uptime: $calls"

# ---- DEPLOYREBOOT on the request that waits: only the reboot ------------
calls_before=$(wc -l <"$root/sim/calls.jsonl")
run_status -deployreboot </dev/null
[ "$status" = 0 ] || fail "deployreboot: status $status ($out)"
[ "$(value CPEVRASettingsData 'r["RequestStatus"]')" = '"Activating"' ] || fail "deployreboot: not Activating"
tail -n +$((calls_before + 1)) "$root/sim/calls.jsonl" >"$root/calls.after"
grep -q '"shutdown", "reboot"' "$root/calls.after" || fail "deployreboot: no reboot"

# ---- a deploy without a reboot: activated once the verify run agrees ------
request Staged '{"deploy": {"class": 2, "succeeded": ["c1", "c2"]},
  "verify": {"report": {"document": {"combinedreport": {"updatetobeappliedreport": {"system": {}}}}}}}'
run_status -deploy </dev/null
[ "$status" = 0 ] || fail "no reboot: status $status ($out)"
[ "$(value CPEVRASettingsData 'r["RequestStatus"]')" = '"Activated"' ] || fail "no reboot: not Activated ($out)"

# ---- components that failed ---------------------------------------------
request Staged '{"deploy": {"class": 7, "failed": ["c1", "c2"]}}'
run_status -deploy
[ "$status" = 1 ] || fail "components failed: status $status ($out)"
grep -q 'Deployment Failed' <<<"$out" || fail "components failed: $out"
[ "$(value CPEVRASettingsData 'r["RequestStatus"]')" = '"InstallFailed"' ] || fail "state after class 7"
[ "$(value CPEVRASettingsData '[m.get("MessageArgs") for m in r["AdditionalMessageIDs"] if m["MessageID"].endswith("ComponentFailedToDeploy")]')" = '[["c1,c2"]]' ] ||
  fail "failed components: $(value CPEVRASettingsData 'r["AdditionalMessageIDs"]')"
grep -q 'Failed Components are c1,c2' "$log" || fail "no failed-components entry"

# ---- the program killed while the manager runs --------------------------
request Staged '{"deploy": {"class": 2, "killParent": true}}'
# (without the shell's notice of the killed job)
{ run_status -deploy; } 2>/dev/null
[ "$status" = 137 ] || fail "killed: status $status"
[ "$(value CPEVRASettingsData 'r["RequestStatus"]')" = '"Installing"' ] || fail "state after the kill"
[[ $(value CSystemInventory 'r.get("DeployStartTime", "")') =~ ^\"[0-9]{14}\"$ ]] || fail "no DeployStartTime"

exit 0
