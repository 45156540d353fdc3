# The built program as the host runs its service, for the e2e scripts
# (sourced after hostroot.bash; $logdir is the root's log directory).
#
#   start_service [WORDS...]   starts it in the background ($service its pid)
#                              with a fresh service log and returns once its
#                              first update cycle has ended (the loop logs its
#                              polling interval after it); fails when the
#                              service ended by itself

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
