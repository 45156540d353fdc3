# A service whose end the simulated controller makes slow, for the e2e
# scripts (sourced after service.bash and zolsim.bash; $logdir is the
# root's log directory, fail() the script's own).
#
#   slow_end_service_root      reachable_service_root, and a scale on which a
#                              trickled answer is cut after 10 s (5000 s x
#                              0.002, its whole-answer bound), long beside a
#                              service's start, while the service idles
#                              between its update cycles (1440 minutes:
#                              172 s here), so a fault meets the end's
#                              exchanges and nothing before them
#   slow_last_write            the answer to the next PATCH of ServiceState
#                              "Stopped" (the stopping service's; STOP writes
#                              its own only after it saw the service gone)
#                              comes a byte a second
#   service_log                the service log series (nothing before a
#                              service has written it)
#   mark_log                   what the series holds now is left out of line_of
#   line_of N TEXT             the line, after the mark, of the N-th entry
#                              with TEXT (0 when there is none)
#   has_entry TEXT             an entry after the mark has TEXT

slow_end_service_root() {
  reachable_service_root
  export PEVRA_TIME_SCALE=0.002 PEVRA_ZOL_HTTP_ANSWER_TIMEOUT=5000
  "$PEVRA_BIN" -set pollingintervalinminutes=1440 >/dev/null || fail "the polling interval was not set"
}

slow_last_write() {
  zolsim_ask '{"op":"fault","kind":"https_trickle","path":"/redfish/v1/systems/1/zrpevra/","method":"PATCH","body":"\"ServiceState\":\"Stopped\"","piece":1,"pause":1}'
}

service_log() {
  local files
  files=$(ls -v "$logdir"/pevraservice_*.log 2>/dev/null) || return 0
  cat $files
}

mark_log() { mark=$(service_log | wc -l); }

line_of() {
  local found
  found=$(service_log | tail -n +$((mark + 1)) | grep -nF -- "$2" | sed -n "$1{s/:.*//;p;}")
  echo "${found:-0}"
}

has_entry() { [ "$(line_of 1 "$1")" != 0 ]; }
