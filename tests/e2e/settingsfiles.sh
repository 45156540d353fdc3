#!/usr/bin/env bash
# EXPORTCONFIG, IMPORTCONFIG and the settings backups on the built program
# with the simulated controller (credentials stored): the files written,
# what is shown, the exit status, and what the records hold after an import
# or the start-up's self-update backup and its import. (The installer's
# backup is restored only while the controller holds no namespace of the
# program, which a command run does not get past: the service tests show
# that restore against the simulated controller.)
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/records.bash"
make_host_root

fail() { echo "settingsfiles.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
logdir=$root/opt/pevra/tmp

# keys FILE: the names of the file's name lines, blank-separated.
keys() { sed -n 's/^\[<\(.*\)>\]$/\1/p' "$1" | tr '\n' ' ' | sed 's/ $//'; }
idle() {
  records CPEVRAData "r.update(Mode='ondemand', ServiceState='Disabled', OperationRequestor='OS Administrator', IsSelfUpdate=False, ServiceVersion='6.9.0.0')"
  records CPEVRASettingsData "r.update(RequestStatus='Idle', EnableZolQueuedUpdates=False, OperationMode='Online')"
}

reachable_controller
plain_keys="FORCE ACTION REBOOTMESSAGE REBOOTDELAY STAGINGDIRECTORY SAVELOGS TPMBYPASSFLAG POLLINGINTERVALINMINUTES IGNOREWARNINGS OPTIONALCOMPONENTS MODE STAGERETRYCOUNT ENABLEZOLQUEUEDUPDATES REBOOTALLOWED"

# ---- EXPORTCONFIG ----
idle
records CPEVRASettingsData "r['SaveLogs'] = True"
run_status -exportconfig /out/c.dat
[ "$status" = 0 ] || fail "export: status $status ($out)"
c=$root/out/c.dat
[ "$(keys "$c")" = "$plain_keys" ] || fail "export keys: $(keys "$c")"
[ "$(tail -c 1 "$c" | od -An -c | tr -d ' ')" = '\n' ] || fail "the file does not end in a line feed"
[ "${out%%$'\n'*}" = "Exporting configuration setting to /out/c.dat" ] || fail "listing head: $out"
grep -qxF "SaveLogs$(printf '.%.0s' $(seq 42)):  true$(printf ' %.0s' $(seq 46))" "$root/out.txt" || fail "SaveLogs line: $out"
[ "$(tail -n 1 "$root/out.txt")" = "Exported to /out/c.dat successfully" ] || fail "closing line: $out"
[ ! -e "$root/opt/pevra/tmp/stagingdirectory/ExportedSystemInventoryData.json" ] || fail "an operator's export wrote the inventory"

run_status -set FORCE=FIRMWARE
run_status -set FORCE=DOWNGRADE
run_status -exportconfig /out/c.dat
[ "$status" = 0 ] || fail "second export: status $status"
grep -qz $'\[<FORCE>\]\nDOWNGRADE,FIRMWARE\n' "$c" || fail "FORCE after FIRMWARE and DOWNGRADE: $(head -2 "$c")"

# Without a path: the default name beside the installed executable.
bindir=$(cd "$(dirname "$PEVRA_BIN")" && pwd -P)
run_status -exportconfig
[ "$status" = 0 ] || fail "default name: status $status ($out)"
made=$(ls "$bindir" | grep -v -e '^pevra$' -e '^pevraservice$' -e '^pevrad\.sh$' || true)
[[ $made =~ ^PevraConfiguration_[0-9]{2}-[0-9]{2}-[0-9]{4}_[0-9]{2}-[0-9]{2}-[0-9]{2}\.dat$ ]] || fail "default file: $made"
[ "$(tail -n 1 "$root/out.txt")" = "Exported to $bindir/$made successfully" ] || fail "default name shown: $out"

# A directory as the path: refused, an old file of another name untouched.
mkdir -p "$root/out/dir.dat"
cp "$c" "$root/out/before"
run_status -exportconfig /out/dir.dat
expect 1 $'Failed to export: Unable to create /out/dir.dat file\n' "a directory as the path"
cmp -s "$c" "$root/out/before" || fail "the earlier file changed"

# ---- IMPORTCONFIG ----
idle
records CPEVRASettingsData "r['SaveLogs'] = True"
printf '# c\n[< mode >]\nOnDemand\n[<SAVELOGS>]\n// x\n\nfalse\n' >"$root/f.dat"
imported=$'Importing configuration settings\nMode already set to OnDemand\nSet SaveLogs: False\n\nConfiguration settings imported successfully and will take effect during stage/deploy operation\n'
run_status -importconfig /f.dat
expect 0 "$imported" "import"
[ "$(value CPEVRASettingsData "r['SaveLogs']")" = false ] || fail "SaveLogs not imported"
[ "$(keys "$vital/backup_cfg.dat")" = "$plain_keys" ] || fail "the settings backup after the import: $(keys "$vital/backup_cfg.dat")"
grep -qz $'\[<SAVELOGS>\]\nfalse\n' "$vital/backup_cfg.dat" || fail "the settings backup does not hold the import"

# A value out of range: nothing changes.
printf '[<MODE>]\nautostage\n[<POLLINGINTERVALINMINUTES>]\n1\n' >"$root/g.dat"
before=$(value CPEVRAData "[r['Mode'], r['PollingIntervalInMinutes']]")
run_status -importconfig /g.dat
expect 1 $'Importing configuration settings\nInvalid options: Value given is out of range (2-1440)\nError while reading config file /g.dat\n' \
  "out of range"
[ "$(value CPEVRAData "[r['Mode'], r['PollingIntervalInMinutes']]")" = "$before" ] || fail "a refused file changed the records"

# The update state refuses, unless the settings are kept offline. The stage
# is under way in the service (the host's process listing shows it), so the
# run's recovery of an interrupted request leaves it alone.
list_live_service
records CPEVRASettingsData "r.update(RequestStatus='Staging', SaveLogs=True)"
run_status -importconfig /f.dat
expect 1 $'Current deploy status is Staging. ImportConfig command is not allowed\n' "Staging"
[ "$(value CPEVRASettingsData "r['SaveLogs']")" = true ] || fail "a refused import changed SaveLogs"
records CPEVRASettingsData "r['OperationMode'] = 'OFFLINE'"
run_status -importconfig /f.dat
[ "$status" = 0 ] || fail "offline: status $status [$out]"
[[ $out == *"Configuration settings imported successfully"* ]] || fail "offline: [$out]"
rm "$root/sim/ps/processes.json"

# ---- full backups ----
mkdir -p "$root/vmfs/volumes/ds1/stage"
idle
records CPEVRAData "r.update(IsSelfUpdate=True, ServiceVersion='2.6.0-3', LastBootUptime='20261201101010', StagingDirectory='/vmfs/volumes/ds1/stage')"
records CPEVRASettingsData "r['UriBaseline'] = 'https://user:pw@host/sp.iso'"
internal_keys="ISSELFUPDATE PEVRACOMPNAME SELFUPDATESTATUS OPERATIONREQUESTOR ZRTRELMPID REQUESTSTATUS BASELINEVERSION BASELINEURI INSTALLSTAGEOCCURREDMODE VERIFY"
rm -f "$logdir"/pevra_*.log
run_status -exportconfig /out/s.dat
[ "$status" = 0 ] || fail "export in a self-update: status $status"
[ "$(keys "$root/out/s.dat")" = "$internal_keys UPDATESUBOPERATIONALLOWED DirectDeploy $plain_keys" ] \
  || fail "export in a self-update: $(keys "$root/out/s.dat")"
grep -qx true <<<"$(head -2 "$root/out/s.dat")" || fail "ISSELFUPDATE is not true"
grep -qx 'https://<\*\*\*\*\*\*\*\*>host/sp.iso' "$root/out/s.dat" || fail "the baseline is not masked"
! grep -q 'pw@' "$root/out/s.dat" || fail "the baseline's password reached the file"
grep -q 'major = 2 minor=6 submajor=0' "$logdir"/pevra_1.log || fail "the version parts are not logged"
inventory=$root/vmfs/volumes/ds1/stage/ExportedSystemInventoryData.json
[ -f "$inventory" ] || fail "no inventory file"
/usr/bin/python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); sys.exit("Type" in d or "@odata.type" in d)' "$inventory" \
  || fail "the inventory keeps its type: $(cat "$inventory")"

records CPEVRAData "r['ServiceVersion'] = '2.5.9'"
run_status -exportconfig /out/s.dat
[ "$(keys "$root/out/s.dat")" = "$internal_keys DirectDeploy $plain_keys" ] || fail "2.5.9: $(keys "$root/out/s.dat")"
records CPEVRAData "r['ServiceVersion'] = '12.3.5.1'"
run_status -exportconfig /out/s.dat
[ "$(keys "$root/out/s.dat")" = "$internal_keys UPDATESUBOPERATIONALLOWED DirectDeploy ${plain_keys/ STAGINGDIRECTORY/}" ] \
  || fail "12.3.5.1: $(keys "$root/out/s.dat")"

# ---- the start-up's backups ----
# Another version registered while the program updates itself: the start-up
# writes the self-update backup, registers this version and imports it.
idle
records CPEVRAData "r.update(IsSelfUpdate=True, LastBootUptime='20261201101010', StagingDirectory='/vmfs/volumes/ds1/stage', Mode='autostage')"
records CPEVRAData "r['@odata.type'] = '#PEVRA.v6_8_0.PEVRA'"
rm -f "$inventory"
run_status -exportconfig /out/after.dat
[ "$status" = 0 ] || fail "export after the migration: status $status ($out)"
[ "$(keys "$logdir/backup_cfg_selfupdate.dat")" = "$internal_keys UPDATESUBOPERATIONALLOWED DirectDeploy $plain_keys LASTBOOTUPTIME" ] \
  || fail "self-update backup: $(keys "$logdir/backup_cfg_selfupdate.dat")"
grep -qx true <<<"$(head -2 "$logdir/backup_cfg_selfupdate.dat")" || fail "the self-update backup's ISSELFUPDATE"
grep -qx '20261201101010' "$logdir/backup_cfg_selfupdate.dat" || fail "the self-update backup's boot time"
! grep -q 'pw@' "$logdir/backup_cfg_selfupdate.dat" || fail "the self-update backup holds the baseline's password"
[ -f "$inventory" ] || fail "the self-update backup exported no inventory"
# The migration ended the self-update before the operator's export ran.
[ "$(value CPEVRAData "[r['IsSelfUpdate'], r['Mode']]")" = '[false, "autostage"]' ] || fail "after the migration: $(value CPEVRAData "[r['IsSelfUpdate'], r['Mode']]")"
[ "$(keys "$root/out/after.dat")" = "$plain_keys" ] || fail "export after the migration: $(keys "$root/out/after.dat")"


exit 0
