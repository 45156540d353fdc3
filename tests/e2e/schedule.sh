#!/usr/bin/env bash
# A stage and deploy the infrastructure manager scheduled, carried out by the
# service as the host runs it (`pevra /svc`) with the simulated controller:
# the manager's request, Pending with "StageAlongWithDeploy" 30 seconds after
# the controller's clock, is taken over by the first update cycle, which
# finds the scheduled time come (0 whole minutes ahead), runs the deploy and
# completes the schedule; SIGTERM then ends the service.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/service.bash"
make_host_root
reachable_controller

fail() { echo "schedule.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
logdir=$root/opt/pevra/tmp
service=
trap '[ -n "$service" ] && kill -KILL "$service" 2>/dev/null; kill "$simpid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root" "$state"' EXIT

mkdir -p "$root/var/run/vmware" "$root/var/tmp/stage"
echo '{}' >"$root/settings.json"
echo '{"Mode":"autodeploy","OperationRequestor":"ZRQuinsar","StagingDirectory":"/var/tmp/stage","PollingIntervalInMinutes":5,"SelfUpdateStatus":"None"}' >"$root/pevra.json"
plant_records "$root/settings.json" "$root/pevra.json"
zolsim_ask '{"op":"date_time","value":"2025-03-01T10:00:00Z"}'
request='{"op":"server_settings","schedule_in_seconds":30,"members":{
  "BaselineUri":"https://h/b.iso","EnableZolQueuedUpdates":true,
  "InstallSchedule":{"ScheduleOptions":"StageAlongWithDeploy"},
  "InstallState":{"State":"Pending","MessageID":"","AdditionalMessageIDs":[],"InstallOrStageOccurredViaMode":""}}}'
zolsim_ask "${request//$'\n'/ }"

# member RECORD NAME [NESTED]: a member of a local record, as JSON.
member() {
  /usr/bin/python3 -c 'import json, sys
v = json.load(open(sys.argv[1])).get(sys.argv[2])
for name in sys.argv[3:]:
    v = (v or {}).get(name)
print(json.dumps(v))' "$vital/$1.json" "${@:2}"
}

start_service /svc || fail "the service ended by itself"
kill -TERM "$service"
status=0
wait "$service" || status=$?
service=
[ "$status" = 0 ] || fail "exit status $status after SIGTERM"

log=$(cat "$logdir"/pevraservice_*.log)
for entry in 'Schedule current State = WaitingForStageAndDeploy.' 'Schedule Option = StageAlongWithDeploy.' \
  'Schedule time arrived with 0 minutes difference in scheduled time.' 'Performing schedule deploy.'; do
  grep -qF ":: $entry" <<<"$log" || fail "no entry [$entry]"
done
[ "$(grep -c ':: Performing schedule deploy\.$' <<<"$log")" = 1 ] || fail "the deploy did not run once"
[ "$(member CPEVRASettingsData Schedule ScheduleStatus)" = '"Completed"' ] ||
  fail "Schedule.ScheduleStatus $(member CPEVRASettingsData Schedule ScheduleStatus)"
exit 0
