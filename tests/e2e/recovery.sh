#!/usr/bin/env bash
# The recovery of a request that a dead run of the program left behind, on
# the built program with the simulated controller: the next command settles
# a Staging request (StageFailed, the image ejected), leaves the request of a
# live run alone, and ends the deploy of a run that the update manager
# stand-in killed (InstallFailed); the program's own update, whose deploy
# the installed program finishes (DEPLOYFINISH waits for the manager's
# process, completes the deploy, removes the recovery marker); ISSELFUPDATE.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/records.bash"
. "$(dirname "$0")/support/managercopy.bash"
make_host_root
reachable_controller

fail() { echo "recovery.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
mkdir -p "$root/sim/ps" "$root/sim/trelm" "$root/var/tmp/stage"

# listing PROCESS...: the program's processes the ps stand-in shows, the
# command being run among them, as the host's listing would show it.
listing() {
  local entries='{"pid": 100, "args": "/opt/pevra/bin/pevra -status"}'
  for process in "$@"; do entries="$entries, {\"pid\": 200, \"args\": \"$process\"}"; done
  echo "[$entries]" >"$root/sim/ps/processes.json"
}
# request STATE: what a run that died in that state left in the records.
request() {
  printf '{"RequestStatus":"%s","MessageID":"Before","UpdateSubOperationAllowed":"Ignore","OperationMode":"Online","UriBaseline":"https://h/b.iso"}' "$1" >"$root/settings.json"
  printf '{"Mode":"ondemand","StagingDirectory":"%s","IsSelfUpdate":false}' "${2:-/var/tmp/stage}" >"$root/pevra.json"
  plant_records "$root/settings.json" "$root/pevra.json"
  zolsim_ask '{"op":"clear_journal"}'
}
state() { value CPEVRASettingsData 'r["RequestStatus"] + " " + r["MessageID"]'; }
ejects() {
  /usr/bin/python3 -c 'import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(b"{\"op\":\"journal\",\"events\":[\"https_request\"]}\n")
a = json.loads(s.makefile().readline())
print(sum(1 for e in a["entries"] if e["method"] == "PATCH" and "VirtualMedia" in e["target"] and json.loads(e["body"]) == {"Image": None}))' \
    "$zolsim_dir/control.sock"
}

# ---- a dead stage: the next command settles it, the image ejected -----------
listing
request Staging
run_status -status
[ "$(state)" = '"StageFailed RecoveryStageFailed"' ] || fail "dead stage: $(state)"
[ "$(ejects)" -ge 1 ] || fail "dead stage: no eject"

# ---- a live stage is left alone ----------------------------------------------
listing "/opt/pevra/bin/pevra -stage"
request Staging
run_status -status
[ "$(state)" = '"Staging Before"' ] || fail "live stage: $(state)"
[ "$(ejects)" = 0 ] || fail "live stage: ejected"

# ---- the program killed while the update manager deploys ---------------------
# A staged baseline of the new layout whose manager program is the stand-in.
stage=$root/stage
lay_out_manager_copy "$stage" c1
inventory='{"ComponentInventory":[{"ComponentFileName":"c1","DeploymentResult":""}],"FirmwareComponentCount":1}'
printf '%s' "$inventory" >"$vital/CSystemInventory.json"
zolsim_store /redfish/v1/systems/1/zrpevra/SystemInventory/ "$inventory"
echo '{"deploy": {"class": 2, "killParent": "start"}}' >"$root/sim/trelm/scenario.json"
echo '[]' >"$root/sim/ps/processes.json"
request Staged /stage
run_status -deploy
[ "$status" = 137 ] || fail "killed deploy: status $status ($out)"
[[ $(state) == '"Installing '* ]] || fail "killed deploy: $(state)"
listing
run_status -status
[ "$(state)" = '"InstallFailed RecoveryDeployFailed"' ] || fail "after the killed deploy: $(state)"

# ---- the program's own update: the installed program finishes the deploy ----
# As the installer would leave it: the recovery marker, the request
# Installing, the manager's pid (a process that ends soon) and its report of
# a deploy that needs a reboot.
mkdir -p "$root/usr/local/pevra" "$root/var/log/trelm/localhost"
: >"$root/usr/local/pevra/pevra_recovery.dat"
printf '<?xml version="1.0"?>\n<InstallDetails><IsInstallerSuccess>true</IsInstallerSuccess><NodeReturnCode>1</NodeReturnCode><ComponentCount>0</ComponentCount></InstallDetails>\n' \
  >"$root/var/log/trelm/localhost/TRELM_InstallDetails.xml"
request Installing /stage
sleep 0.5 &
manager=$!
records CPEVRAData "r['IsSelfUpdate'] = True; r['SelfUpdateStatus'] = 'InProgress'; r['ZRTRELMPID'] = $manager"
run_status -deployfinish
wait "$manager" || true
[ "$status" = 0 ] || fail "deploy finish: status $status ($out)"
[ ! -e "$root/usr/local/pevra/pevra_recovery.dat" ] || fail "deploy finish: the marker stayed"
[ "$(value CPEVRASettingsData 'r["RequestStatus"]')" = '"InstalledPendingReboot"' ] ||
  fail "deploy finish: $(state)"
[ "$(value CPEVRAData '[r["IsSelfUpdate"], r["ZRTRELMPID"]]')" = '[false, 0]' ] ||
  fail "deploy finish: markers $(value CPEVRAData '[r["IsSelfUpdate"], r["ZRTRELMPID"]]')"

# ---- ISSELFUPDATE ------------------------------------------------------------
request Idle
run_status -isselfupdate
expect 1 "no
" "is-self-update"

exit 0
