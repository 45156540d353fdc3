#!/usr/bin/env bash
# A stage and deploy the infrastructure manager scheduled, carried out by the
# service as the host runs it (`pevra /svc`) with the simulated controller,
# each time in its first update cycle, 30 seconds before the scheduled time
# by the controller's clock (0 whole minutes: the time has come):
# - a request Pending with "StageAlongWithDeploy": the deploy runs, staging
#   first (its stage of this baseline fails, and the schedule still ends);
# - a request staged earlier, its deploy scheduled: the deploy runs through
#   the update manager stand-in and the request ends Activated.
# SIGTERM ends the service each time.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/service.bash"
. "$(dirname "$0")/support/managercopy.bash"
make_host_root
reachable_controller

fail() { echo "schedule.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
logdir=$root/opt/pevra/tmp
service=
trap '[ -n "$service" ] && kill -KILL "$service" 2>/dev/null; kill "$simpid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root" "$state"' EXIT

mkdir -p "$root/var/run/vmware" "$root/sim/ps"
echo '[]' >"$root/sim/ps/processes.json"
zolsim_ask '{"op":"date_time","value":"2025-03-01T10:00:00Z"}'

# member RECORD NAME [NESTED...]: a member of a local record, as JSON.
member() {
  /usr/bin/python3 -c 'import json, sys
v = json.load(open(sys.argv[1])).get(sys.argv[2])
for name in sys.argv[3:]:
    v = (v or {}).get(name)
print(json.dumps(v))' "$vital/$1.json" "${@:2}"
}

# schedule SETTINGS OPTION STATE: the program's Settings members, and the
# manager's request in STATE with its schedule, 30 seconds ahead.
schedule() {
  printf '%s' "$1" >"$root/settings.json"
  echo '{"Mode":"autodeploy","OperationRequestor":"ZRQuinsar","StagingDirectory":"/stage","PollingIntervalInMinutes":5,"SelfUpdateStatus":"None","IsSelfUpdate":false}' >"$root/pevra.json"
  plant_records "$root/settings.json" "$root/pevra.json"
  local request='{"op":"server_settings","schedule_in_seconds":30,"members":{
    "BaselineUri":"https://h/b.iso","EnableZolQueuedUpdates":true,
    "InstallSchedule":{"ScheduleOptions":"'$2'"},
    "InstallState":{"State":"'$3'","MessageID":"","AdditionalMessageIDs":[],"InstallOrStageOccurredViaMode":""}}}'
  zolsim_ask "${request//$'\n'/ }"
}

# cycle: one update cycle of the service, which SIGTERM then ends; $log.
cycle() {
  start_service /svc || fail "the service ended by itself"
  kill -TERM "$service"
  local status=0
  wait "$service" || status=$?
  service=
  [ "$status" = 0 ] || fail "exit status $status after SIGTERM"
  log=$(cat "$logdir"/pevraservice_*.log)
}
logged() {
  for entry in "$@"; do
    grep -qF ":: $entry" <<<"$log" || fail "no entry [$entry]"
  done
}

# ---- stage along with the deploy ------------------------------------------
schedule '{"RequestStatus":"Idle"}' StageAlongWithDeploy Pending
cycle
logged 'Schedule current State = WaitingForStageAndDeploy.' 'Schedule Option = StageAlongWithDeploy.' \
  'Schedule time arrived with 0 minutes difference in scheduled time.' 'Performing schedule deploy.' \
  'Clearing existing system inventory and deploy results in PEVRA namespace'
[ "$(grep -c ':: Performing schedule deploy\.$' <<<"$log")" = 1 ] || fail "the deploy did not run once"
# A deploy that ran and failed ends the schedule too; the request holds the
# failure.
[ "$(member CPEVRASettingsData Schedule ScheduleStatus)" = '"Completed"' ] ||
  fail "stage along: Schedule.ScheduleStatus $(member CPEVRASettingsData Schedule ScheduleStatus)"
[ "$(member CPEVRASettingsData RequestStatus)" = '"StageFailed"' ] ||
  fail "stage along: RequestStatus $(member CPEVRASettingsData RequestStatus)"

# ---- a staged request's scheduled deploy ----------------------------------
# The staged baseline: a manager copy of the new layout whose program runs
# the stand-in, and one component.
lay_out_manager_copy "$root/stage" c1
inventory='{"ComponentInventory":[{"ComponentFileName":"c1","DeploymentResult":""}],"FirmwareComponentCount":1}'
printf '%s' "$inventory" >"$vital/CSystemInventory.json"
zolsim_store /redfish/v1/systems/1/zrpevra/SystemInventory/ "$inventory"
# The deploy needs no reboot, and the verification after it finds nothing
# left to apply.
echo '{"deploy": {"class": 2, "succeeded": ["c1"]},
  "verify": {"report": {"document": {"combinedreport": {"updatetobeappliedreport": {"system": {}}}}}}}' \
  >"$root/sim/trelm/scenario.json"
schedule '{"RequestStatus":"Staged","UpdateSubOperationAllowed":"Ignore","SaveLogs":false,"UriBaseline":"https://h/b.iso","UriBaselineVersion":"2026.01","OperationMode":"Online"}' \
  StageImmediately Staged
cycle
logged 'Schedule current State = WaitingForDeploy.' 'Performing schedule deploy.' \
  'Calling install() in zrtrelm adapter' 'Deployment successful'
[ "$(member CPEVRASettingsData Schedule ScheduleStatus)" = '"Completed"' ] ||
  fail "staged: Schedule.ScheduleStatus $(member CPEVRASettingsData Schedule ScheduleStatus)"
[ "$(member CPEVRASettingsData RequestStatus)" = '"Activated"' ] ||
  fail "staged: RequestStatus $(member CPEVRASettingsData RequestStatus)"
exit 0
