#!/usr/bin/env bash
# Two runs of the program and one request, on the built program with the
# simulated controller: a run records a request's state in the program's
# Settings first and in the manager's mirror of it after; another run that
# compares the two in between must not take the manager's older state (and
# with it clear the request's baseline). The test stands in for the run
# between its two writes: it holds the request-state lock, with Settings
# already Activated and the manager still at InstalledPendingReboot, until
# the other run (a command, then the service) says it waits; then it writes
# the mirror and lets go. The request must still be Activated, with its
# baseline.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/records.bash"
. "$(dirname "$0")/support/service.bash"
make_host_root
reachable_controller

fail() { echo "requeststate.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
logdir=$root/opt/pevra/tmp
lockfile=$logdir/requeststate.lock
baseline=https://appliance.example/baselines/sp.iso
holder=
taker=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; [ -n "$taker" ] && kill -KILL "$taker" 2>/dev/null
      kill "$simpid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root" "$state"' EXIT

# manager STATE: the manager's document, queued updates on, its install
# state STATE.
manager() {
  zolsim_ask "$(printf '{"op":"server_settings","members":{"EnableZolQueuedUpdates":true,"BaselineUri":"%s","InstallType":"FirmwareOnly","InstallState":{"State":"%s","MessageID":"Success","AdditionalMessageIDs":[]}}}' \
    "$baseline" "$1")"
}
# settings_member NAME: that member of the controller's copy of Settings.
settings_member() {
  /usr/bin/python3 -c 'import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
s.sendall(b"{\"op\":\"dataservice_read\",\"path\":\"/redfish/v1/systems/1/zrpevra/Settings/\"}\n")
print((json.loads(s.makefile().readline()).get("body") or {}).get(sys.argv[2]))' "$zolsim_dir/control.sock" "$1"
}
# waiting LOG: the run of LOG says it waits for the lock, or the taker ended.
waiting() {
  grep -qF 'Waiting for another run of the program to finish recording the request state' $1 2>/dev/null ||
    ! kill -0 "$taker" 2>/dev/null
}
# until_true BOUND WHAT CMD...: CMD until it succeeds; a bound only a hang reaches.
until_true() {
  local bound=$1 what=$2
  shift 2
  for _ in $(seq $((bound * 20))); do
    "$@" && return 0
    sleep 0.05
  done
  fail "$what"
}

# A request the update manager's verification has activated, half recorded.
half_recorded() {
  printf '{"RequestStatus":"Activated","MessageID":"Success","UriBaseline":"%s","UriBaselineVersion":"2026.12.0 A","EnableZolQueuedUpdates":true}' \
    "$baseline" >"$root/settings.json"
  printf '{"Mode":"autodeployreboot","OperationRequestor":"ZRQuinsar"}' >"$root/pevra.json"
  plant_records "$root/settings.json" "$root/pevra.json"
  manager InstalledPendingReboot
  rm -f "$work/release"
  # flock(1) holds the lock until the release file appears.
  flock "$lockfile" sh -c 'echo held >"$1"; while [ ! -e "$2" ]; do sleep 0.05; done' sh "$work/held" "$work/release" &
  holder=$!
  until_true 60 "the test's hold on the lock" test -e "$work/held"
  rm -f "$work/held"
}
# finish_recording: the mirror written, the lock let go.
finish_recording() {
  manager Activated
  touch "$work/release"
  wait "$holder" || true
  holder=
}

work=$(mktemp -d -p "$root")
mkdir -p "$logdir" "$root/var/run/vmware"
for taker_kind in command service; do
  half_recorded
  rm -f "$logdir"/pevra_*.log "$logdir"/pevraservice_*.log
  case $taker_kind in
    command)
      "$PEVRA_BIN" -status >/dev/null 2>&1 </dev/null &
      taker=$!
      until_true 120 "$taker_kind: never waited for the lock" waiting "$logdir/pevra_*.log"
      finish_recording
      wait "$taker" || true
      ;;
    service)
      "$PEVRA_BIN" /svc >/dev/null 2>&1 &
      taker=$!
      until_true 120 "$taker_kind: never waited for the lock" waiting "$logdir/pevraservice_*.log"
      finish_recording
      until_true 120 "$taker_kind: its first update cycle never ended" \
        grep -q 'PollingIntervalInMinutes=' "$logdir"/pevraservice_*.log
      kill -TERM "$taker"
      wait "$taker" || true
      ;;
  esac
  taker=
  [ "$(settings_member RequestStatus)" = Activated ] ||
    fail "$taker_kind: the request went back to $(settings_member RequestStatus)"
  [ "$(settings_member UriBaseline)" = "$baseline" ] ||
    fail "$taker_kind: the baseline became $(settings_member UriBaseline)"
  [ "$(settings_member UriBaselineVersion)" = "2026.12.0 A" ] ||
    fail "$taker_kind: the baseline version became $(settings_member UriBaselineVersion)"
  [ "$(value CPEVRASettingsData 'r["RequestStatus"]')" = '"Activated"' ] ||
    fail "$taker_kind: the local record holds $(value CPEVRASettingsData 'r["RequestStatus"]')"
done
