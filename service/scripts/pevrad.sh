#!/bin/sh
# Daemon control of the agent's service, pevraservice, as the host's daemon
# control runs it. The service writes its pid file when its loop starts and
# removes it when it ends; this script starts the program detached, sends
# SIGTERM to the process the pid file names, and reports from that file.
# One service runs per root: a second "pevra /svc" ends at once with status
# 1, so of two starts at once one service comes up and both report it.
#
#   pevrad.sh start     starts "pevra /svc" detached, output to the service
#                       log, and waits (up to a minute) until it runs or ends
#   pevrad.sh stop      SIGTERM to the pid in the pid file
#   pevrad.sh status    running or not
#   pevrad.sh restart   stop, wait for the end, start
#
# Host paths lie under $PEVRA_ROOT when it is set, as the program's do.
# Exit statuses: 0 done or running; 1 failed (a start whose service did not
# come up), or a pid file whose process is gone; 2 unknown action; 3 not
# running.

bindir=$(cd "$(dirname "$0")" && pwd -P) || exit 1
root=${PEVRA_ROOT:-}
while [ "${root%/}" != "$root" ]; do root=${root%/}; done
pidfile=$root/var/run/vmware/daemon-pevra-pevra.pid
logdir=$root/opt/pevra/tmp
servicelog=$logdir/pevraservice.out

# The pid the pid file holds, when it holds one.
service_pid() {
  [ -f "$pidfile" ] || return 1
  pid=$(sed -n '1{s/[^0-9]//g;p;}' "$pidfile" 2>/dev/null)
  [ -n "$pid" ] && [ "$pid" -gt 0 ] 2>/dev/null
}

running() { service_pid && kill -0 "$pid" 2>/dev/null; }

now() { date +%s; }
# A tenth of a second where sleep takes fractions, else a second.
pause() { sleep 0.1 2>/dev/null || sleep 1; }

start() {
  if running; then
    echo "pevraservice is already running (pid $pid)"
    return 0
  fi
  mkdir -p "$logdir" || return 1
  # A new session of its own: the daemon outlives the caller and its terminal.
  # The subshell is no process group leader, so setsid (like nohup) execs the
  # program in its place: $! is the service's pid.
  if command -v setsid >/dev/null 2>&1; then
    (cd "$bindir" && exec setsid "$bindir/pevra" /svc </dev/null >>"$servicelog" 2>&1) &
  else
    (cd "$bindir" && exec nohup "$bindir/pevra" /svc </dev/null >>"$servicelog" 2>&1) &
  fi
  launched=$!
  # Until the pid file names it, or it has ended. One that ends beside a
  # running service was the second of two starts: the first one's service
  # runs. Another start's service may hold the root before it has written
  # its pid file, so an end without one is waited on a little longer.
  limit=$(($(now) + 60))
  ended=
  while [ "$(now)" -le "$limit" ]; do
    if running && { [ "$pid" = "$launched" ] || [ -n "$ended" ]; }; then
      if [ "$pid" = "$launched" ]; then
        echo "pevraservice started (pid $pid)"
      else
        echo "pevraservice is already running (pid $pid)"
      fi
      return 0
    fi
    if [ -z "$ended" ] && ! kill -0 "$launched" 2>/dev/null; then
      ended=yes
      limit=$(($(now) + 10))
      continue
    fi
    pause
  done
  if [ -z "$ended" ]; then
    echo "pevraservice is starting (pid $launched)"
    return 0
  fi
  echo "pevraservice did not start (see $servicelog)"
  return 1
}

stop() {
  if ! service_pid; then
    echo "pevraservice is not running"
    return 0
  fi
  if kill -TERM "$pid" 2>/dev/null; then
    echo "pevraservice stopping (pid $pid)"
    return 0
  fi
  echo "pevraservice is not running (pid $pid in $pidfile is gone)"
  return 1
}

status() {
  if running; then
    echo "pevraservice is running (pid $pid)"
    return 0
  fi
  if service_pid; then
    echo "pevraservice is not running (pid $pid in $pidfile is gone)"
    return 1
  fi
  echo "pevraservice is not running"
  return 3
}

case ${1:-} in
  start) start ;;
  stop) stop ;;
  status) status ;;
  restart)
    stop
    # The service ends its current step first; a hang is what this bound catches.
    n=0
    while running && [ $n -lt 600 ]; do sleep 1; n=$((n + 1)); done
    if running; then
      echo "pevraservice did not stop (pid $pid)"
      exit 1
    fi
    start
    ;;
  *)
    echo "usage: $0 start|stop|status|restart" >&2
    exit 2
    ;;
esac
