#!/usr/bin/env bash
# SET beside other one-shot commands, on the installed program with the
# simulated controller and a polling service: while loops of REGISTER,
# CONFIGURE options=BIOS and STAGE run (each of their runs pulls the
# program's namespaces, may push the records back whole and writes members
# of its own), SETs of three keys run one after another; right after each
# SET that exited 0, the record files and the controller's copies hold every
# value it set. A run that wrote back a copy it read before the SET landed
# would otherwise leave the previous values, locally or on the controller.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/service.bash"
. "$(dirname "$0")/support/records.bash"
make_host_root

fail() { echo "setbesidecommands.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
logdir=$root/opt/pevra/tmp
service=
loops=()
stop_loops() {
  touch "$root/stop"
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
  loops=()
}
reachable_controller
trap 'stop_loops; [ -n "$service" ] && kill -KILL "$service" 2>/dev/null; kill "$simpid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root" "$state"' EXIT
mkdir -p "$root/var/run/vmware"

root_ns=/redfish/v1/systems/1/zrpevra/
settings_ns=/redfish/v1/systems/1/zrpevra/Settings/

run_status -set POLLINGINTERVALINMINUTES=2 STAGERETRYCOUNT=0 REBOOTDELAY=60
[ "$status" = 0 ] || fail "the first SET failed ($status): $out"
start_service /svc || fail "the service ended by itself or no cycle ended"

# Each loop runs its command again and again until told to stop; what the
# commands answer is not this test's concern, what they write back is.
command_loop() {
  local runs=0
  while [ ! -e "$root/stop" ]; do
    "$PEVRA_BIN" "$@" >/dev/null 2>&1 || true
    runs=$((runs + 1))
  done
  echo "$runs" >"$root/runs.$1"
}
command_loop -register &
loops+=($!)
command_loop -configure options=BIOS &
loops+=($!)
command_loop -stage &
loops+=($!)

rounds=${PEVRA_SET_ROUNDS:-12}
kept=0
for round in $(seq "$rounds"); do
  interval=$((2 + round % 7))
  retries=$((round % 10))
  delay=$((60 + round))
  run_status -set POLLINGINTERVALINMINUTES=$interval STAGERETRYCOUNT=$retries REBOOTDELAY=$delay
  # A SET refused (a stage under way, a lock another run kept) set nothing.
  [ "$status" = 0 ] || continue
  # Read at once, before any later pull could put it right.
  local_values="$(value CPEVRAData "r['PollingIntervalInMinutes']") $(value CPEVRASettingsData "r['StageRetryCount']") $(value CPEVRASettingsData "r['RebootOptions']['DelaySeconds']")"
  controller_values="$(zolsim_member $root_ns PollingIntervalInMinutes) $(zolsim_member $settings_ns StageRetryCount) $(zolsim_member $settings_ns RebootOptions.DelaySeconds)"
  [ "$local_values" = "$interval $retries $delay" ] ||
    fail "round $round: right after the SET the records hold $local_values, not $interval $retries $delay"
  [ "$controller_values" = "$interval $retries $delay" ] ||
    fail "round $round: right after the SET the controller holds $controller_values, not $interval $retries $delay"
  kept=$((kept + 1))
  kill -0 "$service" 2>/dev/null || fail "round $round: the service ended"
done
stop_loops
# The check measured something: SETs went through, and the other commands
# ran beside them.
[ "$kept" -ge $((rounds / 2)) ] || fail "only $kept of $rounds SETs exited 0"
for command in -register -configure -stage; do
  runs=$(cat "$root/runs.$command")
  [ "$runs" -ge 2 ] || fail "$command ran $runs times beside $rounds SETs"
done
echo "setbesidecommands.sh: $kept SETs kept beside $(cat "$root/runs.-register") registers, $(cat "$root/runs.-configure") configures, $(cat "$root/runs.-stage") stages"
