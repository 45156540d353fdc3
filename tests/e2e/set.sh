#!/usr/bin/env bash
# SET on the built program with the simulated controller (credentials
# stored): what it prints, its status and what the record files hold
# afterwards. The settings backup's content and the service registration
# are not reached yet.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/records.bash"
make_host_root
# No daemon of the program is registered with this host's daemon control
# (the installed control script taken away): no run here starts the service.
rm "$root/opt/pevra/bin/pevrad.sh"

fail() { echo "set.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
logdir=$root/opt/pevra/tmp

# copies: the controller's copies of both records, but the times every run
# stamps on them.
copies() {
  /usr/bin/python3 -c 'import json, socket, sys
for path in ("/redfish/v1/systems/1/zrpevra/", "/redfish/v1/systems/1/zrpevra/Settings/"):
    s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
    s.sendall(json.dumps({"op": "dataservice_read", "path": path}).encode() + b"\n")
    body = json.loads(s.makefile().readline())["body"]
    for stamp in ("LastOperationTime", "LastUpdatedZolTimeStamp"):
        body.pop(stamp, None)
    print(json.dumps(body, sort_keys=True))' "$zolsim_dir/control.sock"
}
# idle [MODE]: both records back to an idle operator's request.
idle() {
  records CPEVRAData "r.update(Mode='${1:-ondemand}', ServiceState='Disabled', OperationRequestor='OS Administrator', IsSelfUpdate=False)"
  records CPEVRASettingsData "r.update(RequestStatus='Idle', EnableZolQueuedUpdates=False, DirectDeploy=False)"
}

reachable_controller
# The first run without the records writes their defaults (storing the
# credentials wrote them already).
rm -f "$vital/CPEVRAData.json" "$vital/CPEVRASettingsData.json"
run_status -set SAVELOGS=true POLLINGINTERVALINMINUTES=5
[ -f "$vital/CPEVRAData.json" ] && [ -f "$vital/CPEVRASettingsData.json" ] || fail "no record files after a first run"

# Two keys: the Settings namespace is written before the root namespace.
idle
records CPEVRASettingsData "r['SaveLogs'] = False"
rm -f "$logdir"/pevra_*.log
run_status -set SAVELOGS=true POLLINGINTERVALINMINUTES=30
expect 0 "Set SaveLogs: True

Set PollingIntervalInMinutes : 30

" "two keys"
[ "$(value CPEVRASettingsData "r['SaveLogs']")" = true ] || fail "SaveLogs not stored"
[ "$(value CPEVRAData "r['PollingIntervalInMinutes']")" = 30 ] || fail "PollingIntervalInMinutes not stored"
# (after the pull of the controller's copies that comes before the command)
order=$(sed -n '/executing the command 6/,$p' "$logdir/pevra_1.log" |
  grep -oE 'Writing to Metadata in File: /opt/pevra/vital/CPEVRA(Settings)?Data.json' | uniq | tr '\n' ' ')
[ "$order" = "Writing to Metadata in File: /opt/pevra/vital/CPEVRASettingsData.json Writing to Metadata in File: /opt/pevra/vital/CPEVRAData.json " ] \
  || fail "namespace writes in the order $order"

# A mode change refused in the Staging state writes nothing. The stage is
# under way in the service (the host's process listing shows it), so the
# run's recovery of an interrupted request leaves it alone.
idle autodeploy
records CPEVRASettingsData "r['RequestStatus'] = 'Staging'"
list_live_service
before=$(copies)
rm -f "$logdir"/pevra_*.log
run_status -set MODE=autostage STAGERETRYCOUNT=3
expect 1 "Mode cannot be set from autodeploy to autostage in the Staging state
" "mode refused in Staging"
after=$(copies); [ "$after" = "$before" ] || { diff <(echo "$before" | tr , "\n") <(echo "$after" | tr , "\n") >&2; fail "a refused SET wrote the controller's copy of a record"; }
! grep -q 'Writing to Metadata in File: /opt/pevra/vital/CPEVRA' <<<"$(sed -n '/executing the command 6/,$p' "$logdir/pevra_1.log")" \
  || fail "a refused SET wrote a record"
rm "$root/sim/ps/processes.json"

# A baseline with credentials: shown masked, stored whole, a new request.
idle
records CPEVRASettingsData "r.update(DirectDeploy=True, UpdateSubOperationAllowed='stagedeploy')"
run_status -set BASELINEURI=https://user:pw@host/sp.iso
expect 0 "Set Baseline URI: https://<********>host/sp.iso
Issue stage/deploy/deployreboot command for the new baseline setting to take effect

" "baseline with credentials"
[ "$(value CPEVRASettingsData "r['UriBaseline']")" = '"https://user:pw@host/sp.iso"' ] || fail "the baseline is not stored whole"
[ "$(value CPEVRASettingsData "r['RequestStatus']")" = '"Pending"' ] || fail "the request is not pending"
[ "$(value CPEVRASettingsData "r['DirectDeploy']")" = false ] || fail "DirectDeploy not cleared"
[ "$(value CPEVRASettingsData "r['UpdateSubOperationAllowed']")" = '"Ignore"' ] || fail "the sub-operation is not Ignore"
[ "$(value CPEVRAData "r['OperationRequestor']")" = '"OS Administrator"' ] || fail "the requestor changed"
! grep -rqa 'pw@' "$logdir" || fail "a log holds the baseline's password"

# Force options gather until None clears them.
idle
run_status -set FORCE=FIRMWARE
run_status -set FORCE=DOWNGRADE
expect 0 "Set ForceOptions: DOWNGRADE
Force options will take effect during next stage/deploy operation

" "FORCE=DOWNGRADE"
[ "$(value CPEVRASettingsData "[r['InstallationOptions'][k] for k in ('Downgrade','FirmwareOnly','Rewrite','SoftwareOnly')]")" = "[true, true, false, false]" ] \
  || fail "FIRMWARE then DOWNGRADE: $(value CPEVRASettingsData "r['InstallationOptions']")"
run_status -set FORCE=None
[ "$(value CPEVRASettingsData "[r['InstallationOptions'][k] for k in ('Downgrade','FirmwareOnly','Rewrite','SoftwareOnly')]")" = "[false, false, false, false]" ] \
  || fail "FORCE=None left $(value CPEVRASettingsData "r['InstallationOptions']")"

# Turning the controller's queue on drops the baseline.
idle
records CPEVRASettingsData "r['UriBaseline'] = 'https://host/b.iso'"
run_status -set ENABLEZOLQUEUEDUPDATES=true
expect 0 "Successfully set Enable Zol queued update to : true
Set Baseline URI: None

" "ENABLEZOLQUEUEDUPDATES=true"
[ "$(value CPEVRASettingsData "[r['UriBaseline'], r['EnableZolQueuedUpdates']]")" = '["None", true]' ] || fail "the queue flag or baseline"

# Staging directories.
idle
mkdir -p "$root/vmfs/volumes/ds1/stage/swpackages" "$root/vmfs/volumes/ds2/full"
echo staged >"$root/vmfs/volumes/ds1/stage/swpackages/a.zip"
# An earlier stage's directory: the agent's marker is in it.
touch "$root/vmfs/volumes/ds1/stage/.pevra-staging"
echo x >"$root/vmfs/volumes/ds2/full/file.txt"
records CPEVRAData "r['StagingDirectory'] = '/vmfs/volumes/ds1/stage'"
run_status -set STAGINGDIRECTORY=/vmfs/volumes/ds2/full
expect 0 "Failed to set StagingDirectory: Target directory is not empty

" "a populated new directory"
records CPEVRASettingsData "r['RequestStatus'] = 'Staged'"
run_status -set STAGINGDIRECTORY=/vmfs/volumes/ds2/new
expect 0 "Staged components moved to /vmfs/volumes/ds2/new
Set StagingDirectory: /vmfs/volumes/ds2/new

Previous staging directory /vmfs/volumes/ds1/stage deleted
" "a staged request moved"
[ -f "$root/vmfs/volumes/ds2/new/swpackages/a.zip" ] || fail "the staged file did not move"
[ ! -e "$root/vmfs/volumes/ds1/stage" ] || fail "the previous staging directory stayed"
records CPEVRASettingsData "r['RequestStatus'] = 'Idle'"
run_status -set STAGINGDIRECTORY=/vmfs/volumes/ds2/new/inner
expect 0 "Set StagingDirectory: /vmfs/volumes/ds2/new/inner

Failed to remove previous staging directory /vmfs/volumes/ds2/new
" "a new directory inside the old"
[ -f "$root/vmfs/volumes/ds2/new/swpackages/a.zip" ] || fail "the old directory holding the new one was removed"

# From on demand to an automatic mode: the REGISTER executor runs after the
# root namespace is written; without the daemon's control script the start
# it runs refuses, and so the registration fails. On an ESXi 7.0.0 host the
# service state is written instead and no executor runs.
idle
run_status -set MODE=AutoStage
expect 1 "Set Mode: AutoStage
Service will be registered and started
Failed to get details of PEVRA Service; PEVRA may not be registered as a service
Registration failed
" "MODE=AutoStage"
[ "$(value CPEVRAData "r['Mode']")" = '"AutoStage"' ] || fail "the mode is not stored"
idle
sed -i 's/"Version": "7.0.3"/"Version": "7.0.0"/' "$root/sim/esxcli/state.json"
run_status -set MODE=AutoStage
expect 0 "Set Mode: AutoStage

" "MODE=AutoStage on ESXi 7.0.0"
[ "$(value CPEVRAData "[r['Mode'], r['ServiceState']]")" = '["AutoStage", "Running"]' ] || fail "ESXi 7.0.0: $(value CPEVRAData "[r['Mode'], r['ServiceState']]")"
exit 0
