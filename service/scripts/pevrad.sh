#!/bin/sh
# Daemon control of the agent's service, pevraservice, as the host's daemon
# control runs it. The service holds the root's service lock (an flock on
# daemon-pevra-pevra.lock beside its pid file) from its start to its end,
# writes its pid file when its loop starts and removes it after its last
# write, then lets the lock go. From the stop signal on it marks its end in
# the lock file ("stopping PID"; the next service clears it), so a service
# recording its end is told from a running one. This script takes for the
# service only the process that holds that lock, found without taking the
# lock (a script holding it, even for a moment, would turn a starting
# service away): the pid file's process by its own descriptors, another
# holder in the kernel's lock table. A pid file naming any other process,
# or a process that is gone, is stale, and no signal goes to what it names.
# One service runs per root: a second "pevra /svc" ends at once with status
# 1, so of two starts at once one service comes up and both report it.
#
#   pevrad.sh start     starts "pevra /svc" detached, output to the service
#                       log, and waits (up to a minute) until it runs or ends;
#                       a stale pid file is said so and replaced; a service
#                       that is stopping is waited for first (up to ten
#                       minutes, as stop waits)
#   pevrad.sh stop      SIGTERM to the service holding the lock, then waits
#                       (up to ten minutes) until it has ended (the lock let go)
#   pevrad.sh status    running, starting, stopping or not
#   pevrad.sh restart   stop, then start
#
# Host paths lie under $PEVRA_ROOT when it is set, as the program's do.
# Exit statuses: 0 done or running; 1 failed (a start whose service did not
# come up, a stop, start or restart whose service did not end), or a stale
# pid file (its process is gone or is not the service); 2 unknown action;
# 3 not running.
# Where the kernel's lock table cannot be read, the pid file's process
# counts as the service when it is alive.

bindir=$(cd "$(dirname "$0")" && pwd -P) || exit 1
root=${PEVRA_ROOT:-}
while [ "${root%/}" != "$root" ]; do root=${root%/}; done
pidfile=$root/var/run/vmware/daemon-pevra-pevra.pid
lockfile=$root/var/run/vmware/daemon-pevra-pevra.lock
logdir=$root/opt/pevra/tmp
servicelog=$logdir/pevraservice.out

# The pid the pid file holds, when it holds one.
service_pid() {
  [ -f "$pidfile" ] || return 1
  pid=$(sed -n '1{s/[^0-9]//g;p;}' "$pidfile" 2>/dev/null)
  [ -n "$pid" ] && [ "$pid" -gt 0 ] 2>/dev/null
}

# holds_lock PID: 0 when the process holds an flock on the lock file through
# one of its own descriptors (a descriptor's stat agrees with the file's on
# every file system, and its fdinfo lists the locks held through it, no
# waiters); 1 when it does not; 2 when its descriptors cannot be read
# (another user's process).
holds_lock() {
  set -- "$1" /proc/"$1"/fd/*
  # Only an unexpanded pattern means the descriptors cannot be read: a
  # descriptor the process closes after the listing (a starting service
  # closes its standard ones) is passed over below.
  [ "$2" != "/proc/$1/fd/*" ] || return 2
  hpid=$1
  shift
  for fd in "$@"; do
    [ "$fd" -ef "$lockfile" ] || continue
    while read -r ltag _ ltype _; do
      [ "$ltag" = lock: ] && [ "$ltype" = FLOCK ] && return 0
    done <"/proc/$hpid/fdinfo/${fd##*/}" 2>/dev/null
  done
  return 1
}

# holder: the pid holding the service lock ("" for none); 1 when the
# kernel's lock table (or the lock file's identity) cannot be read. The pid
# file's live process ($named) is asked first, by its own descriptors; any
# other holder is read from /proc/locks, whose lines name a lock's file as
# MAJOR:MINOR:INODE (hex, hex, decimal).
lock_holder() {
  holder=
  if [ -f "$lockfile" ] && [ -n "$named" ] && kill -0 "$named" 2>/dev/null && holds_lock "$named"; then
    holder=$named
    return 0
  fi
  [ -r /proc/locks ] || return 1
  [ -f "$lockfile" ] || return 0
  # Without stat the lock's file cannot be told: judged as without the table.
  set -- $(stat -c '%d %i' "$lockfile" 2>/dev/null)
  [ $# = 2 ] || return 1
  inode=$2
  key=$(printf '%02x:%02x:%s' $((($1 >> 8) & 0xfff)) $((($1 & 0xff) | (($1 >> 12) & 0xfff00))) "$inode")
  # The kernel hands the table out a page per read and starts each read
  # again by line number: a lock that comes or goes between two reads makes
  # a line be skipped, never made up. So a line seen ends the look; none is
  # believed once two whole reads agree, or after 12 reads of a table that
  # keeps changing (each misses a line only now and then).
  tries=0
  previous=
  while :; do
    table=$(cat /proc/locks) || return 1
    # A waiter's line reads "N: -> FLOCK ...": its type field is "->". A
    # line of another device with the file's inode is a btrfs subvolume's
    # file, taken once its holder's descriptors show it.
    while read -r _ type _ _ lockpid file _; do
      [ "$type" = FLOCK ] || continue
      if [ "$file" = "$key" ] || { [ "${file##*:}" = "$inode" ] && holds_lock "$lockpid"; }; then
        holder=$lockpid
        return 0
      fi
    done <<EOF
$table
EOF
    tries=$((tries + 1))
    { [ "$tries" -ge 12 ] || { [ "$tries" -gt 1 ] && [ "$table" = "$previous" ]; }; } && return 0
    previous=$table
  done
}

# The lock's holder has marked its end in the lock file: "stopping PID"
# naming it. A mark naming any other process was left by a service killed at
# its end and counts for nothing.
stopping_marked() {
  [ -f "$lockfile" ] && [ ! -L "$lockfile" ] || return 1
  read -r word markpid <"$lockfile" 2>/dev/null || return 1
  [ "$word" = stopping ] && [ "$markpid" = "$holder" ]
}

# judge: what the pid file and the lock say, in $state, with $pid the
# service's (or the stale file's) pid:
#   running   the pid file names the lock's holder
#   stopping  the lock's holder has marked its end (pid file or not)
#   held      the lock's holder has not written its pid file yet (or has
#             just removed it unmarked): a service starting, or at the
#             very end of one that marks nothing
#   stale     the pid file names a live process that is not the service
#   gone      the pid file names a process that is gone
#   none      no pid file, no holder
# The pid file is read before the lock is looked at, and again after: a
# service takes its lock before it writes its pid file and removes the file
# before it lets the lock go, so a pid file that changed during the look (a
# service starting beside it wrote one, or one ending removed it) makes the
# look's answer about another moment, and it is looked at again (a few
# times at most: pid files do not churn).
judge() {
  looks=0
  while :; do
    named=
    service_pid && named=$pid
    judge_once
    judged=$pid
    after=
    service_pid && after=$pid
    pid=$judged
    looks=$((looks + 1))
    [ "$after" != "$named" ] && [ "$looks" -lt 10 ] || return 0
  done
}
judge_once() {
  pid=
  if lock_holder; then
    if [ -n "$holder" ]; then
      if stopping_marked; then
        state=stopping
      elif [ -n "$named" ] && [ "$named" = "$holder" ]; then
        state=running
      else
        state=held
      fi
      pid=$holder
      return
    fi
  elif [ -n "$named" ] && kill -0 "$named" 2>/dev/null; then
    state=running
    pid=$named
    return
  fi
  pid=$named
  if [ -z "$named" ]; then
    state=none
  elif kill -0 "$named" 2>/dev/null; then
    state=stale
  else
    state=gone
  fi
}

running() { judge; [ "$state" = running ]; }

# A service ends its current step first, then records its end, then lets the
# root go; a hang is what this bound (seconds) catches.
end_limit=600
# start_time PID: when the process started (clock ticks since boot, the
# 22nd field of its stat line, read after the name, which may hold blanks);
# nothing when there is no such process.
start_time() {
  read -r statline 2>/dev/null <"/proc/$1/stat" || return 0
  set -- ${statline##*) }
  [ $# -ge 20 ] || return 0
  shift 19
  echo "$1"
}
# process_gone PID: nothing of the process runs any more (gone, a zombie not
# yet reaped, or its pid now another process's).
process_gone() {
  kill -0 "$1" 2>/dev/null || return 0
  # A busy host gives an ended process's pid to another within seconds: a
  # process that started at another time is not the one waited for.
  [ "$(start_time "$1")" = "$ending_start" ] || return 0
  pstate=$(sed -n 's/^State:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)
  case $pstate in
    Z*) return 0 ;;
  esac
  return 1
}
# wait_for_end: until the service $pid has let the root go (another service
# may hold it by then) and its process has ended (what it does after letting
# go writes nothing); 1 when it has not after the bound, said.
wait_for_end() {
  ending=$pid
  ending_start=$(start_time "$ending")
  limit=$(($(now) + end_limit))
  while :; do
    judge
    holding=
    case $state in
      running | stopping | held) [ "$pid" = "$ending" ] && holding=yes ;;
    esac
    [ -z "$holding" ] && process_gone "$ending" && return 0
    [ "$(now)" -le "$limit" ] || break
    pause
  done
  echo "pevraservice did not stop (pid $ending)"
  return 1
}

# Why the pid file is stale.
stale_reason() {
  if [ "$state" = stale ]; then
    reason="pid $pid in $pidfile is not the service"
  else
    reason="pid $pid in $pidfile is gone"
  fi
}

# What stop and status say of a stale pid file (status 1) or none (the
# status given).
not_running() {
  case $state in
    stale | gone)
      stale_reason
      echo "pevraservice is not running (stale pid file: $reason)"
      return 1
      ;;
  esac
  echo "pevraservice is not running"
  return "$1"
}

now() { date +%s; }
# A tenth of a second where sleep takes fractions, else a second.
pause() { sleep 0.1 2>/dev/null || sleep 1; }

start() {
  # A service starting (or at its very end) holds the root before its pid
  # file names it: waited on, not started beside. One that is stopping is
  # not running for long: its end is waited for, then one is started.
  limit=$(($(now) + 60))
  while :; do
    judge
    case $state in
      held) [ "$(now)" -le "$limit" ] || break ;;
      stopping)
        echo "pevraservice is stopping (pid $pid): started once it has ended"
        wait_for_end || return 1
        limit=$(($(now) + 60))
        continue
        ;;
      *) break ;;
    esac
    pause
  done
  case $state in
    running)
      echo "pevraservice is already running (pid $pid)"
      return 0
      ;;
    held)
      echo "pevraservice is starting (pid $pid)"
      return 0
      ;;
    stale | gone)
      # The new service writes its own over it.
      stale_reason
      echo "pevraservice: stale pid file ($reason): it is replaced"
      ;;
  esac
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

# Returns once the service has ended, as a host's daemon control does: a
# start right after it finds the root free. $stuck is set when it did not end.
stop() {
  stuck=
  judge
  case $state in
    none | stale | gone)
      not_running 0
      return
      ;;
  esac
  # One already stopping is signalled again: it ends as it would.
  if ! kill -TERM "$pid" 2>/dev/null; then
    echo "pevraservice is not running (pid $pid in $pidfile is gone)"
    return 1
  fi
  echo "pevraservice stopping (pid $pid)"
  if ! wait_for_end; then
    stuck=yes
    return 1
  fi
  echo "pevraservice stopped (pid $ending)"
}

status() {
  judge
  case $state in
    running)
      echo "pevraservice is running (pid $pid)"
      return 0
      ;;
    stopping)
      echo "pevraservice is stopping (pid $pid)"
      return 0
      ;;
    held)
      echo "pevraservice is starting or stopping (pid $pid)"
      return 0
      ;;
  esac
  not_running 3
}

case ${1:-} in
  start) start ;;
  stop) stop ;;
  status) status ;;
  restart)
    # A stale pid file does not keep the start back; a service that did not
    # end does.
    stop || [ -z "$stuck" ] || exit 1
    start
    ;;
  *)
    echo "usage: $0 start|stop|status|restart" >&2
    exit 2
    ;;
esac
