#!/usr/bin/env bash
# A start beside a stop, on the installed program with the simulated
# controller, while the controller is slow to answer one of the stopping
# service's last exchanges (the answer trickles until the whole-answer
# time-out ends it), so the old service is seen ending: "pevrad.sh stop"
# returns only once the service has ended, so the "pevrad.sh start" after
# it starts the next one; a "pevrad.sh start" from another shell while a
# stop is under way says the service is stopping, waits for its end and
# starts one; START (through the host's daemon control) beside a stopping
# service says so and has the next one started once the old one has gone.
# Each time one service runs afterwards, the new one, and the old one's end
# comes before the new one's start.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/service.bash"
. "$(dirname "$0")/support/slowend.bash"
make_host_root

fail() { echo "stopstart.sh: $*" >&2; exit 1; }
logdir=$root/opt/pevra/tmp
pidfile=$root/var/run/vmware/daemon-pevra-pevra.pid
script=$root/opt/pevra/bin/pevrad.sh

slow_end_service_root

# The answer to the next session's end (the stopping service's last
# exchange, made without the tool lock that a command beside it takes for
# its own exchanges): its head trickles.
slow_logout() {
  zolsim_ask '{"op":"fault","kind":"https_trickle","path":"/redfish/v1/SessionService/Sessions/","method":"DELETE","from":"head","piece":1,"pause":1}'
}
cut_write="REST call rawpatch onto /redfish/v1/systems/1/zrpevra/ got no answer"
only_service() { [ "$(services)" = "$1" ]; }
# The first update cycle's entry comes after line $1.
cycle_after() { [ "$(line_of 1 "PollingIntervalInMinutes=")" -gt "$1" ]; }
# A service started by the control script, its first update cycle over;
# $service its pid; the log is marked after that cycle.
script_service() {
  mark_log
  script_says start 0 "pevraservice started (pid "
  service=$(cat "$pidfile")
  wait_for "the service's first update cycle" has_entry "PollingIntervalInMinutes="
  mark_log
}
# The loop has seen the stop: the service is recording its end.
ending() { has_entry ":: Service stopped"; }
# new_service_only WHAT OLD [CUT]: the old service has ended, its trickled
# write cut (the entry CUT says so, when given) and its pid file removed
# before the next service started; that one ($next) runs alone, the pid
# file names it and its first update cycle is over; the log is marked
# after it.
new_service_only() {
  local what=$1 old=$2 cut=1 gone started
  service_gone "$old" || fail "$what: the old service $old still runs"
  wait_for "$what: the next service's pid file" test -s "$pidfile"
  next=$(cat "$pidfile")
  [ "$next" != "$old" ] || fail "$what: the pid file still names the old service"
  wait_for "$what: one service" only_service "$next"
  [ -z "${3:-}" ] || cut=$(line_of 1 "$3")
  gone=$(line_of 1 ":: ZRTools: deleteLinuxServicePidFile")
  wait_for "$what: the next service's start entry" has_entry ":: Service started"
  started=$(line_of 1 ":: Service started")
  [ "$cut" != 0 ] && [ "$gone" != 0 ] || fail "$what: the log lacks the old service's end (write cut at $cut, pid file at $gone)"
  [ "$cut" -lt "$started" ] && [ "$gone" -lt "$started" ] \
    || fail "$what: the next service started (line $started) before the old one's write ended (line $cut) or its pid file went (line $gone)"
  wait_for "$what: the next service's first update cycle" cycle_after "$started"
  [ "$(cat "$pidfile")" = "$next" ] && [ "$(services)" = "$next" ] \
    || fail "$what: services $(services | tr '\n' ' '), the pid file names $(cat "$pidfile" 2>/dev/null)"
  mark_log
}

# ---- stop, then start --------------------------------------------------------------------
script_service
old=$service
slow_last_write
script_says stop 0 "pevraservice stopping (pid $old)"
# Returned: the service has ended, its end recorded.
service_gone "$old" || fail "stop: returned ([$said]) while the service $old still runs"
[[ $said == *"pevraservice stopped (pid $old)" ]] || fail "stop said [$said]"
has_entry "$cut_write" \
  || fail "stop: the service's last write was not the trickled one"
[ ! -e "$pidfile" ] || fail "stop: the pid file stayed"
script_says start 0 "pevraservice started (pid "
[[ $said != *"already running"* ]] || fail "start after stop said [$said]"
new_service_only "stop; start" "$old" "$cut_write"

# ---- a start from another shell while a stop is under way --------------------------------------
old=$next
slow_last_write
"$script" stop >"$root/stop.out" 2>&1 </dev/null &
stopper=$!
wait_for "the service's end under way" ending
service_gone "$old" && fail "the service ended before its trickled write was cut"
script_says status 0 "pevraservice is stopping (pid $old)"
script_says start 0 "pevraservice is stopping (pid $old): started once it has ended"
[[ $said == *"pevraservice started (pid $(cat "$pidfile"))" ]] || fail "start beside a stop said [$said]"
new_service_only "start beside a stop" "$old" "$cut_write"
status=0
wait "$stopper" || status=$?
[ "$status" = 0 ] || fail "the stop beside the start: exit status $status: $(cat "$root/stop.out")"
grep -qxF "pevraservice stopped (pid $old)" "$root/stop.out" || fail "the stop beside the start said: $(cat "$root/stop.out")"

# ---- START beside a stopping service ---------------------------------------------------------
# Its 20 s before it looks again, at 0.05: 1 s, well inside the old
# service's trickled end (its session's end, cut after 10 s). The start
# request goes to the host's daemon control, whose control script waits
# for that end.
old=$next
slow_logout
kill -TERM "$old"
wait_for "the service's end under way" ending
script_says status 0 "pevraservice is stopping (pid $old)"
set +e
out=$(PEVRA_TIME_SCALE=0.05 "$PEVRA_BIN" -start 2>&1 </dev/null)
status=$?
set -e
[ "$status" = 0 ] || fail "START beside a stopping service: status $status: $out"
grep -qxF "PEVRA Service is stopping; it is started again once it has ended" <<<"$out" \
  || fail "START beside a stopping service: $out"
! grep -q "already running" <<<"$out" || fail "START took the stopping service for a running one: $out"
wait_for "START: the old service's end" service_gone "$old"
new_service_only "START beside a stopping service" "$old"
exit 0
