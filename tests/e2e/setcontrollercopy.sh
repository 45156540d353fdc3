#!/usr/bin/env bash
# A SET against the controller's copy of Settings in the shapes a pull meets
# (never written, gone, without a member its check asks for, with a member
# the program cannot read, without a settings group), after a SET whose
# controller write failed, and beside a local record the controller would
# refuse: after the SET, and after one more run, the record and the
# controller's copy both hold every value set, and the controller keeps the
# program's namespaces.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/records.bash"
make_host_root
# No daemon of the program is registered with this host's daemon control:
# no run here starts the service.
rm "$root/opt/pevra/bin/pevrad.sh"

fail() { echo "setcontrollercopy.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
logdir=$root/opt/pevra/tmp
program_ns=/redfish/v1/systems/1/zrpevra/
settings_ns=/redfish/v1/systems/1/zrpevra/Settings/
shipped_settings=$PEVRA_SOURCE_DIR/data/PEVRASettings_Vyr10.json
shipped_program=$PEVRA_SOURCE_DIR/data/PEVRA_Vyr10.json

reachable_controller

# settings_copy 'python on d': the shipped Settings, edited, as the
# controller's copy (json.dumps writes an infinite number as Infinity).
settings_copy() {
  zolsim_ask "{\"op\":\"dataservice_store\",\"path\":\"$settings_ns\",\"body\":$(/usr/bin/python3 -c 'import json, sys
d = json.load(open(sys.argv[1])); exec(sys.argv[2]); print(json.dumps(d))' "$shipped_settings" "$1")}"
}
# namespace_state PATH: absent, registered (never written) or present.
namespace_state() {
  /usr/bin/python3 -c 'import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
s.sendall(json.dumps({"op": "dataservice_read", "path": sys.argv[2]}).encode() + b"\n")
print(json.loads(s.makefile().readline())["state"])' "$zolsim_dir/control.sock" "$1"
}
# both WHAT MEMBER VALUE: the record and the controller's copy of Settings
# hold VALUE (JSON) in MEMBER (dotted for a group's field).
both() {
  local got
  got=$(value CPEVRASettingsData "r$(sed "s/\([^.]*\)/['\1']/g; s/\.//g" <<<"$2")")
  [ "$got" = "$3" ] || fail "$1: the record holds $2 = $got, not $3"
  got=$(zolsim_member "$settings_ns" "$2")
  [ "$got" = "$3" ] || fail "$1: the controller holds $2 = $got, not $3"
}
# same_group WHAT GROUP N: the record's and the controller's copy of a
# settings group are the same, with at least N fields.
same_group() {
  local record controller
  record=$(value CPEVRASettingsData "sorted(r['$2'].items())")
  controller=$(zolsim_member "$settings_ns" "$2" | /usr/bin/python3 -c 'import json, sys; print(json.dumps(sorted(json.load(sys.stdin).items())))')
  [ "$record" = "$controller" ] || fail "$1: the record's $2 is $record, the controller's $controller"
  [ "$(/usr/bin/python3 -c 'import json, sys; print(len(json.loads(sys.argv[1])))' "$record")" -ge "$3" ] \
    || fail "$1: $2 has fewer than $3 fields: $record"
}
# fresh: both namespaces back to the shipped copies, and a run that takes
# them into the records.
fresh() {
  zolsim_store "$program_ns" "$shipped_program"
  zolsim_store "$settings_ns" "$shipped_settings"
  run_status -status
  [ "$status" = 0 ] || fail "the run after a reset: status $status"
}
set_said() {
  [ "$status" = 0 ] || fail "$1: status $status ($out)"
  [[ $out == *"$2"* ]] || fail "$1: the SET did not say [$2]: $out"
}

run_status -status
[ "$status" = 0 ] || fail "first run: status $status"

# ---- the controller's copy in the shapes a pull meets ------------------------------
# Each a copy the fresh read before the merge cannot give: the record goes
# whole, so the value is on the controller after the SET.
delay=100
for shape in unwritten absent no-RebootOptions no-RebootAllowed unreadable-member; do
  case $shape in
    unwritten) zolsim_ask "{\"op\":\"dataservice_store\",\"path\":\"$settings_ns\",\"body\":null}" ;;
    absent) zolsim_ask "{\"op\":\"dataservice_drop\",\"path\":\"$settings_ns\"}" ;;
    no-RebootOptions) settings_copy 'd.pop("RebootOptions")' ;;
    no-RebootAllowed) settings_copy 'd.pop("RebootAllowed")' ;;
    unreadable-member) settings_copy 'd["Extra"] = float("inf")' ;;
  esac
  delay=$((delay + 7))
  run_status -set rebootdelay=$delay
  set_said "$shape" "Set RebootDelay: $delay"
  both "$shape: after the SET" RebootOptions.DelaySeconds $delay
  run_status -status
  [ "$status" = 0 ] || fail "$shape: the next run: status $status"
  both "$shape: after the next run" RebootOptions.DelaySeconds $delay
  [ "$(zolsim_member "$settings_ns" RebootAllowed)" != null ] || fail "$shape: the controller's copy has no RebootAllowed"
  fresh
done

# ---- a settings group the controller's copy lacks ---------------------------------
# It gets the record's whole group, not the SET's one field of it.
for row in "InstallationOptions force=downgrade 4 Downgrade" "OptionalComponents optionalcomponents=snmp 3 SNMP"; do
  read -r group words fields field <<<"$row"
  settings_copy "d.pop('$group')"
  run_status -set $words
  [ "$status" = 0 ] || fail "no $group: status $status ($out)"
  same_group "no $group: after the SET" "$group" "$fields"
  both "no $group: after the SET" "$group.$field" true
  run_status -status
  same_group "no $group: after the next run" "$group" "$fields"
  both "no $group: after the next run" "$group.$field" true
  fresh
done

# ---- a SET whose controller write failed, then another ---------------------------
# The first SET's three tries of its Settings PUT are answered 500: it
# exits 0, keeps its value in the record and says so in the log; the next
# SET finds the record holding a change the controller lacks and sends it
# with its own.
fault_settings_puts() {
  zolsim_ask "{\"op\":\"fault\",\"kind\":\"http_script\",\"method\":\"PUT\",\"path\":\"$settings_ns\",\"count\":3}"
}
fault_settings_puts
rm -f "$logdir"/pevra_*.log
run_status -set rebootdelay=101
set_said "the failed write" "Set RebootDelay: 101"
cat "$logdir"/pevra_*.log | tr -d '\n' | grep -q 'ERROR.\{1,80\}Unable to set ZR Tools Settings in NORVA' \
  || fail "the failed write: no ERROR line in the log"
[ "$(value CPEVRASettingsData "[r['RebootOptions']['DelaySeconds'], r['isWriteSynced']]")" = "[101, false]" ] \
  || fail "the failed write: the record holds $(value CPEVRASettingsData "[r['RebootOptions']['DelaySeconds'], r['isWriteSynced']]")"
[ "$(zolsim_member "$settings_ns" RebootOptions.DelaySeconds)" = 60 ] || fail "the failed write reached the controller"
run_status -set stageretrycount=1
set_said "the SET after it" "StageRetryCount"
both "the SET after a failed one" RebootOptions.DelaySeconds 101
both "the SET after a failed one" StageRetryCount 1
run_status -status
both "the SETs' next run" RebootOptions.DelaySeconds 101
both "the SETs' next run" StageRetryCount 1
fresh

# Side by side, the fault taken by whichever PUT comes first: by the next
# run both values are on the controller and in the record.
for round in 1 2 3 4; do
  fault_settings_puts
  delay=$((200 + round)) retries=$((round % 4 + 1))
  "$PEVRA_BIN" -set rebootdelay=$delay >"$root/one.out" 2>&1 & one=$!
  "$PEVRA_BIN" -set stageretrycount=$retries >"$root/two.out" 2>&1 & two=$!
  wait "$one" || fail "round $round: the first SET: $(cat "$root/one.out")"
  wait "$two" || fail "round $round: the second SET: $(cat "$root/two.out")"
  run_status -status
  both "round $round" RebootOptions.DelaySeconds $delay
  both "round $round" StageRetryCount $retries
  fresh
done

# ---- a local record the controller would refuse -----------------------------------
# It is taken as one that does not load: made again from the controller's
# copy (here with a delay of its own), never sent; the controller keeps the
# program's namespaces. The shapes the old path already handled (not
# JSON, empty, not an object) stay handled.
settings_copy 'd["RebootOptions"]["DelaySeconds"] = 777'
run_status -status
for content in '{"RebootOptions": 5}' '{"RebootAllowed": "yes"}' 'not json{' '' '[]'; do
  for command in -status "-set stageretrycount=3"; do
    printf '%s' "$content" >"$vital/CPEVRASettingsData.json"
    run_status $command
    [ "$status" = 0 ] || fail "record [$content], $command: status $status ($out)"
    for ns in "$program_ns" "$settings_ns"; do
      [ "$(namespace_state "$ns")" = present ] || fail "record [$content], $command: the controller lost $ns"
    done
    both "record [$content], $command" RebootOptions.DelaySeconds 777
    [ "$(zolsim_member "$program_ns" Mode)" != null ] || fail "record [$content], $command: the controller's program namespace was emptied"
  done
  both "record [$content]: the SET" StageRetryCount 3
done

# A root record of the wrong types the same.
zolsim_store "$program_ns" "$(/usr/bin/python3 -c 'import json, sys
d = json.load(open(sys.argv[1])); d["PollingIntervalInMinutes"] = 17; print(json.dumps(d))' "$shipped_program")"
run_status -status
printf '%s' '{"Mode": 5, "PollingIntervalInMinutes": "often"}' >"$vital/CPEVRAData.json"
run_status -status
[ "$status" = 0 ] || fail "a bad root record: status $status"
[ "$(namespace_state "$program_ns")" = present ] && [ "$(namespace_state "$settings_ns")" = present ] \
  || fail "a bad root record: the controller lost a namespace"
[ "$(zolsim_member "$program_ns" PollingIntervalInMinutes)" = 17 ] || fail "a bad root record reached the controller"
[ "$(value CPEVRAData "r['PollingIntervalInMinutes']")" = 17 ] || fail "a bad root record was not made again from the controller's copy"

# A bad record and no copy on the controller (the program's namespaces
# gone, so the run registers them again from the records): the initial
# values, and the good root record as it was.
printf '%s' '{"RebootOptions": 5}' >"$vital/CPEVRASettingsData.json"
zolsim_ask "{\"op\":\"dataservice_drop\",\"path\":\"$settings_ns\"}"
zolsim_ask "{\"op\":\"dataservice_drop\",\"path\":\"$program_ns\"}"
run_status -status
[ "$status" = 0 ] || fail "a bad record without a copy: status $status"
[ "$(namespace_state "$program_ns")" = present ] && [ "$(namespace_state "$settings_ns")" = present ] \
  || fail "a bad record without a copy: the namespaces were not registered again"
both "a bad record without a copy" RebootOptions.DelaySeconds 60
[ "$(zolsim_member "$program_ns" PollingIntervalInMinutes)" = 17 ] || fail "a bad record without a copy: the root record was not sent"
exit 0
