# Which tracked processes are still the ones the demo started (sourced by
# common.bash, and by the demo's test to count what a run left). A busy
# host hands an ended process's pid on to another within seconds, so a pid
# alone names nothing: a process is tracked with its start time, and a pid
# now held by a process that started at another time is gone.
#
#   demo_started PID           when the process started (clock ticks since
#                              boot); nothing when there is no such process
#   demo_ours PID STARTED      the process runs (a zombie not yet reaped
#                              included) and started then

demo_started() {
  local line
  read -r line 2>/dev/null <"/proc/$1/stat" || return 0
  # "pid (name) state ppid ...": the name may hold blanks and parentheses;
  # the start time is the 22nd field, the 20th after the name.
  set -- ${line##*) }
  [ $# -ge 20 ] && echo "${20}"
  return 0
}

demo_ours() {
  [ -n "$2" ] && [ "$(demo_started "$1")" = "$2" ]
}
