# The built program as the host runs its service, for the e2e scripts
# (sourced after hostroot.bash; $logdir is the root's log directory).
#
#   start_service [WORDS...]   starts it in the background ($service its pid)
#                              with a fresh service log and returns once its
#                              first update cycle has ended (the loop logs its
#                              polling interval after it); fails when the
#                              service ended by itself
#   script_says ACTION STATUS TEXT
#                              runs the installed daemon control script
#                              (pevrad.sh ACTION); fails unless it exits with
#                              STATUS and says TEXT ($said: what it said)
#   wait_for WHAT CMD...       CMD until it succeeds; two minutes of it is
#                              only a hang, and fails
#   ended PID                  the process has ended
#   exited PID                 the same, a child not yet reaped included
#   reachable_service_root     the reachable controller (zolsim.bash) and the
#                              host's run directory, in $root as the
#                              working directory; on exit this root's
#                              services are killed too
#   services                   the pids of this root's services (the
#                              installed program run with /svc, as the
#                              scripts and the control script start it), one
#                              a line; stop_services kills them
#   service_gone PID           no service of this root has that pid (a pid
#                              another process took since counts as gone:
#                              a busy machine reuses pids within seconds)

start_service() {
  rm -f "$logdir"/pevraservice_*.log
  "$PEVRA_BIN" "$@" >/dev/null 2>&1 &
  service=$!
  for _ in $(seq 1200); do
    kill -0 "$service" 2>/dev/null || break
    grep -q 'PollingIntervalInMinutes=' "$logdir"/pevraservice_*.log 2>/dev/null && break
    sleep 0.05
  done
  kill -0 "$service" 2>/dev/null
}

script_says() {
  set +e
  said=$("$root/opt/pevra/bin/pevrad.sh" "$1")
  got=$?
  set -e
  [ "$got" = "$2" ] || fail "pevrad.sh $1: exit status $got, expected $2 ($said)"
  [[ $said == *"$3"* ]] || fail "pevrad.sh $1: [$said] does not say [$3]"
}

wait_for() {
  local what=$1
  shift
  for _ in $(seq 1200); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what did not happen"
}

ended() { ! kill -0 "$1" 2>/dev/null; }

exited() { [ ! -e "/proc/$1" ] || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }

services() {
  local p a0 a1 more program
  program=$(cd "$root/opt/pevra/bin" && pwd -P)/pevra
  # Builtins only: a machine's whole process list is read on every call.
  for p in /proc/[0-9]*; do
    a0= a1= more=
    { IFS= read -r -d '' a0 && IFS= read -r -d '' a1 && ! IFS= read -r -d '' more; } 2>/dev/null <"$p/cmdline" \
      || continue
    [ "$a1" = /svc ] && [ -z "$more" ] && { [ "$a0" = "$PEVRA_BIN" ] || [ "$a0" = "$program" ]; } || continue
    exited "${p#/proc/}" || echo "${p#/proc/}"
  done
  return 0
}

service_gone() { ! services | grep -qx "$1"; }

stop_services() {
  local p
  for p in $(services); do kill -KILL "$p" 2>/dev/null || true; done
}

reachable_service_root() {
  reachable_controller
  trap 'stop_services; kill "$simpid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root" "$state"' EXIT
  mkdir -p "$root/var/run/vmware"
  cd "$root"
}
