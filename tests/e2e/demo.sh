#!/usr/bin/env bash
# scripts/demo on the built program (no install, no build): a plain run
# shows the agent's main job in the README transcript's order of steps and
# what each step must show; a run whose deploy fails names that step and
# exits 1; a run interrupted half-way ends as cleanly. After each, nothing
# the demo started is alive and its directory is gone.
set -euo pipefail

fail() { echo "demo.sh: $*" >&2; exit 1; }
. "$PEVRA_SOURCE_DIR/scripts/demo-lib/processes.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
demo=$PEVRA_SOURCE_DIR/scripts/demo

# The demo started with SIGINT at its default (a background job of a
# script would inherit it ignored, and the demo's trap could not take it).
run_demo() {
  rm -f "$work/trelm.jsonl"
  env DEMO_PID_LOG="$work/pids" PEVRA_TRELM_JOURNAL="$work/trelm.jsonl" /usr/bin/python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execvp("bash", ["bash"] + sys.argv[1:])' "$demo" >"$work/out" 2>&1 &
  demo_pid=$!
}

# alive PID: the process runs (a zombie that its new parent has not reaped
# yet, as a killed daemon's is for a moment, runs no more).
alive() {
  kill -0 "$1" 2>/dev/null || return 1
  ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}
# Nothing the last run recorded is alive, nor any process of its root (one
# whose environment names it), and its directory is gone.
check_clean() {
  local pid started
  [ -f "$work/pids" ] || fail "$1: no pids recorded"
  # A recorded pid another process holds since is not one the run left.
  while read -r pid started; do
    ! { alive "$pid" && demo_ours "$pid" "$started"; } ||
      fail "$1: pid $pid still alive: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done < <(sed -n 's/^pid //p' "$work/pids")
  local dir
  dir=$(sed -n 's/^root //p' "$work/pids")
  [ -n "$dir" ] || fail "$1: no directory recorded"
  for pid in $(/usr/bin/python3 -B "$PEVRA_SOURCE_DIR/sim/tools/rootprocesses.py" "$dir/root"); do
    ! alive "$pid" || fail "$1: process $pid of the root still alive: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done
  [ ! -e "$dir" ] || fail "$1: $dir left behind"
  # No gpg agent of the run's key ring either.
  ! pgrep -f "gpg-agent.*$dir" >/dev/null || fail "$1: a gpg agent of $dir is alive"
  rm -f "$work/pids"
}

# in_order FILE PATTERN...: the extended regular expressions match lines of
# FILE in this order.
in_order() {
  local file=$1
  shift
  /usr/bin/python3 - "$file" "$@" <<'PY'
import re, sys
lines = open(sys.argv[1], encoding="utf-8", errors="replace").read().split("\n")
at = 0
for pattern in sys.argv[2:]:
    regex = re.compile(pattern)
    while at < len(lines) and not regex.search(lines[at]):
        at += 1
    if at == len(lines):
        sys.exit("not found in order: %s" % pattern)
    at += 1
PY
}

# ---- a plain run --------------------------------------------------------------------
run_demo
status=0
wait "$demo_pid" || status=$?
[ "$status" = 0 ] || fail "plain run: status $status: $(tail -n 40 "$work/out")"
check_clean "plain run"

# The README's transcript: its step headings, in its order.
headings=()
while IFS= read -r line; do
  headings+=("^$(sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"$line")\$")
done < <(sed -n '/^<!-- demo transcript -->/,/^<!-- end of demo transcript -->/p' "$PEVRA_SOURCE_DIR/README.md" |
  sed -n 's/^    \(== .*\)$/\1/p')
[ "${#headings[@]}" -ge 6 ] || fail "the README transcript shows ${#headings[@]} step headings"
result=$(in_order "$work/out" "${headings[@]}" 2>&1) || fail "plain run: README headings: $result"

# What the run must show, in this order.
result=$(in_order "$work/out" \
  '^zolsim ready' \
  '^\$ pevra -register' 'Registration successful' \
  'RequestStatus: Pending' 'RequestStatus: Staging' 'RequestStatus: Staged' 'RequestStatus: Installing' \
  'ComponentDeploymentInProgress \[.+\]' \
  'RequestStatus: (InstalledPendingReboot|Activating)' \
  'esxcli \["system", "shutdown", "reboot"' \
  'RequestStatus: Activated' \
  '\[ INVENTORY REPORT \]' \
  'State InProgress' 'State Complete' \
  'Wait for the component .* to be updated' \
  'MessageID: ZolQueuedUpdateRebootRequired' \
  'esxcli \["system", "shutdown", "reboot"' \
  'MessageID: ZolQueuedUpdateCompleted' \
  '^demo: every step reached its state; the run took [0-9.]+ s$' 2>&1) || fail "plain run: $result"
[ "$(grep -c 'DeploymentResult.*Success' "$work/out")" -ge 3 ] || fail "plain run: not three successful components"

# The verification after the reboot ran once (the update manager's journal
# holds one verify run), and nothing took the request back: the request went
# to Activated once and only once, and the report after it shows the
# baseline the request staged.
verifies=$(/usr/bin/python3 -c 'import json, sys
print(sum(1 for line in open(sys.argv[1]) if json.loads(line).get("operation") == "verify"))' "$work/trelm.jsonl")
[ "$verifies" = 1 ] || fail "plain run: the update manager verified $verifies times"
verification=$(sed -n '/^== Verification after the reboot$/,/^== The manager enables/p' "$work/out")
for line in 'AdditionalMessageIDs: PEVRA.6.9.0.LaunchTRELMVerify' 'RequestStatus: Activated' 'Verification successful'; do
  [ "$(grep -cF -- "$line" <<<"$verification")" = 1 ] ||
    fail "plain run: \"$line\" not once after the reboot: $verification"
done
! grep -q 'RequestStatus: \(InstalledPendingReboot\|Activating\|ActivateFailed\)' <<<"$verification" ||
  fail "plain run: the request's state went back after the reboot: $verification"
grep -Eq '^  Baseline URI\.+: https://appliance\.example/baselines/demo-servicepack\.iso *$' <<<"$verification" ||
  fail "plain run: the report does not show the baseline's URI: $verification"
grep -Eq '^  Baseline Version\.+: 2026\.12\.0 A *$' <<<"$verification" ||
  fail "plain run: the report does not show the baseline's version: $verification"

# ---- a failing deploy ---------------------------------------------------------------
DEMO_FAIL=deploy run_demo
status=0
wait "$demo_pid" || status=$?
[ "$status" = 1 ] || fail "failing deploy: status $status: $(tail -n 40 "$work/out")"
grep -q '^demo: step deploy failed: ' "$work/out" || fail "failing deploy: the step is not named: $(tail -n 40 "$work/out")"
! grep -q '^demo: every step' "$work/out" || fail "failing deploy: reported success"
check_clean "failing deploy"

# ---- interrupted half-way (once the service stages) ---------------------------------
run_demo
# A bound only a hang reaches: on a loaded host the first update cycle comes
# late, and the loop ends as soon as the demo does.
for _ in $(seq 6000); do
  grep -q 'RequestStatus: Staging' "$work/out" && break
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q 'RequestStatus: Staging' "$work/out" || fail "interrupted run: never staged: $(tail -n 40 "$work/out")"
kill -INT "$demo_pid"
status=0
wait "$demo_pid" || status=$?
[ "$status" != 0 ] || fail "interrupted run: status 0: $(tail -n 40 "$work/out")"
check_clean "interrupted run"
