#!/usr/bin/env bash
# SET beside a polling service, on the installed program with the simulated
# controller: the service pulls the controller's copies of the records every
# few milliseconds (its shortest polling interval on the test clock) while
# SETs of three keys run one after another; right after each SET has exited
# 0, the record files hold every value it set, as the controller does. A
# pull that read the controller's copy before the SET reached it would
# otherwise write the older values back over the SET's.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/service.bash"
. "$(dirname "$0")/support/records.bash"
make_host_root

fail() { echo "setbesideservice.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
logdir=$root/opt/pevra/tmp
service=
reachable_controller
trap '[ -n "$service" ] && kill -KILL "$service" 2>/dev/null; kill "$simpid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root" "$state"' EXIT
mkdir -p "$root/var/run/vmware"


# A polling interval of two minutes: the service's cycle (and its pull) runs
# every 120 ms of the test clock.
run_status -set POLLINGINTERVALINMINUTES=2 SAVELOGS=false STAGERETRYCOUNT=0
[ "$status" = 0 ] || fail "the first SET failed ($status): $out"
start_service /svc || fail "the service ended by itself or no cycle ended"

rounds=${PEVRA_SET_ROUNDS:-16}
for round in $(seq "$rounds"); do
  interval=$((2 + round % 2))
  savelogs=$([ $((round % 2)) = 1 ] && echo true || echo false)
  retries=$((round % 10))
  run_status -set POLLINGINTERVALINMINUTES=$interval SAVELOGS=$savelogs STAGERETRYCOUNT=$retries
  [ "$status" = 0 ] || fail "round $round: SET exited $status: $out"
  # Read at once, before the service's next pulls could put it right.
  got="$(value CPEVRAData "r['PollingIntervalInMinutes']") $(value CPEVRASettingsData "r['SaveLogs']") $(value CPEVRASettingsData "r['StageRetryCount']")"
  [ "$got" = "$interval $savelogs $retries" ] ||
    fail "round $round: right after the SET the records hold $got, not $interval $savelogs $retries (the controller: $(zolsim_member /redfish/v1/systems/1/zrpevra/ PollingIntervalInMinutes) $(zolsim_member /redfish/v1/systems/1/zrpevra/Settings/ SaveLogs) $(zolsim_member /redfish/v1/systems/1/zrpevra/Settings/ StageRetryCount))"
  kill -0 "$service" 2>/dev/null || fail "round $round: the service ended"
done
# The check measured something: the service pulled while the SETs ran.
pulls=$(cat "$logdir"/pevraservice_*.log | grep -c 'Inside syncFromNORVAToDB' || true)
[ "$pulls" -ge "$rounds" ] || fail "the service pulled $pulls times beside $rounds SETs"
echo "setbesideservice.sh: $rounds SETs beside a service that pulled $pulls times"
