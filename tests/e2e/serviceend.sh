#!/usr/bin/env bash
# A stopping service and the next one, on the installed program with the
# simulated controller, while the controller is slow to answer the stopping
# service's last write (its ServiceState "Stopped" answer trickles until the
# whole-answer time-out ends it): the pid file stays until that write is
# over, so a second "pevra /svc" started the moment the file goes, a
# "pevrad.sh restart" and a STOP (through the host's daemon control) each
# find the old service's end recorded before the next service writes
# anything; the next service is the only one, and the credentials it took
# up stay marked as taken up (the old one's "isread false" never lands
# after its "true").
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/service.bash"
. "$(dirname "$0")/support/slowend.bash"
make_host_root

fail() { echo "serviceend.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
logdir=$root/opt/pevra/tmp
pidfile=$root/var/run/vmware/daemon-pevra-pevra.pid
script=$root/opt/pevra/bin/pevrad.sh

slow_end_service_root

pid_file_names() { [ "$(cat "$pidfile" 2>/dev/null)" = "$1" ]; }
record_member() {
  /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get(sys.argv[2]))' "$1" "$2"
}
# ended_before_next WHAT OLD NEXT: since the mark, the old service's end (its
# trickled write given up, its last record write, then its pid file) comes
# before the next service's loop starts; the next one runs alone, with the
# credentials it took up still marked so once the old one has gone.
ended_before_next() {
  local what=$1 old=$2 next=$3 cut last gone started
  wait_for "$what: the old service's end" service_gone "$old"
  cut=$(line_of 1 "REST call rawpatch onto /redfish/v1/systems/1/zrpevra/ got no answer")
  last=$(line_of 1 ":: Successfully set the isread flag to false")
  gone=$(line_of 1 ":: ZRTools: deleteLinuxServicePidFile")
  started=$(line_of 1 ":: Service started")
  [ "$cut" != 0 ] && [ "$last" != 0 ] && [ "$gone" != 0 ] && [ "$started" != 0 ] \
    || fail "$what: the log lacks an entry (write cut at $cut, isread false at $last, pid file at $gone, start at $started)"
  [ "$cut" -lt "$started" ] && [ "$last" -lt "$started" ] && [ "$gone" -lt "$started" ] \
    || fail "$what: the next service started (line $started) before the old one's trickled write ended (line $cut), its last record write (line $last) or its pid file went (line $gone)"
  wait_for "$what: the next service's first update cycle" has_entry "PollingIntervalInMinutes="
  [ "$(services)" = "$next" ] || fail "$what: services $(services | tr '\n' ' '), not only $next"
  [ "$(cat "$pidfile")" = "$next" ] || fail "$what: the pid file names $(cat "$pidfile"), not $next"
  [ "$(record_member "$vital/CPEVRAZolDetails.json" isread)" = True ] \
    || fail "$what: the next service's credentials are marked unread: the old service wrote after it"
}

# ---- a second service started the moment the pid file goes ----------------------------
start_service /svc || fail "the first service ended by itself"
first=$service
mark_log
slow_last_write
kill -TERM "$first"
while [ -e "$pidfile" ]; do
  exited "$first" && fail "the first service ended without removing its pid file"
  sleep 0.01
done
"$PEVRA_BIN" /svc >"$root/second.out" 2>&1 </dev/null &
second=$!
wait_for "the second service's pid file" pid_file_names "$second"
ended_before_next "second /svc" "$first" "$second"

# ---- pevrad.sh restart -----------------------------------------------------------------
old=$second
mark_log
slow_last_write
script_says restart 0 "pevraservice started (pid "
next=$(cat "$pidfile")
[ "$next" != "$old" ] || fail "restart: the pid file still names the old service"
[[ $said == *"pevraservice started (pid $next)" ]] || fail "restart said [$said], the pid file names $next"
ended_before_next restart "$old" "$next"

# ---- STOP through the host's daemon control ------------------------------------------------
# STOP's own waits on a scale that gives the trickled end its time (20 s,
# then every 10 s for 300 s: 2 s, 1 s and 30 s here). STOP takes the
# service for stopped once the pid file has gone: by then its end is
# recorded.
old=$next
mark_log
slow_last_write
env -u PEVRA_ZOL_HTTP_ANSWER_TIMEOUT PEVRA_TIME_SCALE=0.1 "$PEVRA_BIN" -stop >"$root/stop.out" 2>&1 </dev/null &
stop=$!
while ! exited "$stop"; do
  [ -e "$pidfile" ] || has_entry ":: Successfully set the isread flag to false" \
    || fail "stop: the pid file went before the service's last write"
  sleep 0.01
done
status=0
wait "$stop" || status=$?
out=$(cat "$root/stop.out")
[ "$status" = 0 ] || fail "stop: status $status: $out"
grep -qxF "PEVRA Service stopped successfully" <<<"$out" || fail "stop: $out"
has_entry "REST call rawpatch onto /redfish/v1/systems/1/zrpevra/ got no answer" \
  || fail "stop: the service's last write was not the trickled one"
[ ! -e "$pidfile" ] || fail "stop: the pid file stayed"
wait_for "stop: the old service's end" service_gone "$old"
[ -z "$(services)" ] || fail "stop: services $(services | tr '\n' ' ') after the stop"
exit 0
