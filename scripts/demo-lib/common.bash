# What both acts of scripts/demo share (sourced by it): the temporary
# system root and its clean-up, steps and their bounds, the simulated
# controller and the program.
#
#   $top $build                the repository and the build folder installed
#   $PEVRA_BIN                 the program shown, installed in the root
#   $demo                      everything the run makes (removed on every way out):
#   $root $state $work         the system root (PEVRA_ROOT), zolsim's state, scratch
#   $vital $logdir             the program's record and log directories
#   $port                      zolsim's HTTPS front end
#
#   step NAME HEADING          starts a step: "== HEADING"; NAME is what a failure
#                              and DEMO_FAIL name
#   demo_fails NAME            whether DEMO_FAIL names that step
#   wait_for BOUND WHAT CMD... CMD until it succeeds; after BOUND seconds (more
#                              on a busy machine) the step fails with WHAT and
#                              CMD's last output
#   hold_on PATH MEMBER VALUE...  the next wait_for ends with the change that gives
#                              MEMBER one of the values: the watcher prints nothing
#                              after it until the next heading (or wait)
#   demo_wait BOUND WHAT CMD...  the same wait, leaving the watcher's hold as it is
#   demo_fail SEEN             the step failed: says so with the agent's last log
#                              lines, exit 1
#   ask JSON                   one zolsim control operation; its answer as JSON
#   run_pevra WORDS...         the program in the foreground, shown; $status, $out
#   expect_status N            the step fails unless the last run_pevra gave N
#   service_start/service_stop the service as the host runs it ($service)
#   track_pid PID              ended on every way out, unless its pid is another
#                              process's by then (processes.bash)
#   track_gpg_agent            the gpg agent of $work/gnupg, tracked
#   esxcli_state JSON          members merged into the esxcli stand-in's state
#   settings_member NAME       a member of zolsim's copy of the program's Settings
#   pevra_member NAME          a member of zolsim's copy of the program's root namespace
#   settings_merge JSON        members merged into zolsim's copy of the program's
#                              Settings (a read and a store, as the managers write it)
#   settings_held NAME VALUE...  whether that Settings member has held one of the
#                              values since the watcher began (zolsim's change
#                              log: a state the service passes in a moment counts);
#                              prints the values it held

. "$(dirname "${BASH_SOURCE[0]}")/processes.bash"

PEVRA_NAMESPACE=/redfish/v1/systems/1/zrpevra/
SETTINGS_NAMESPACE=/redfish/v1/systems/1/zrpevra/Settings/
TASK_QUEUE=/redfish/v1/updateService/updatetaskqueue/

demo_step=set-up
demo_pids=()
service=

demo_make_root() {
  demo=$(mktemp -d "${TMPDIR:-/tmp}/pevra-demo.XXXXXX")
  root=$demo/root
  state=$demo/state
  work=$demo/work
  vital=$root/opt/pevra/vital
  logdir=$root/opt/pevra/tmp
  [ -n "${DEMO_PID_LOG:-}" ] && echo "root $demo" >>"$DEMO_PID_LOG"
  trap demo_cleanup EXIT
  trap 'echo "demo: interrupted" >&2; exit 130' INT TERM
  demo_install
  mkdir -p "$root/sim/lspci" "$root/sim/esxcli" "$root/tmp" "$root/var/run/vmware" "$root/dev" "$state" "$work"
  cp "$top/sim/fixtures/lspci/generation7.txt" "$root/sim/lspci/listing"
  cp "$top/sim/fixtures/esxcli/esxi-7.0.3.json" "$root/sim/esxcli/state.json"
  # The key store draws its keys from the root's random device.
  ln -sf /dev/urandom "$root/dev/urandom"
  # The host's daemon control only takes note of a start (the demo starts
  # the service itself, below, so it keeps its pid).
  /usr/bin/python3 -c 'import json, sys
s = json.load(open(sys.argv[1])); s["daemon"] = "ignore"; json.dump(s, open(sys.argv[1], "w"))' \
    "$root/sim/esxcli/state.json"
  export PEVRA_ROOT=$root
  export PATH=$top/sim/bin:$PATH
}

# The agent's tree put into the root by cmake --install of $build; a
# PEVRA_BIN from elsewhere then takes the installed program's place. Every
# run of the program is the installed one.
demo_install() {
  pevra_install_tree "$build" "$root" || demo_fail "the agent could not be installed from $build"
  if [ ! "$PEVRA_BIN" -ef "$build/bin/pevra" ]; then
    cp "$PEVRA_BIN" "$root/opt/pevra/bin/pevra"
  fi
  PEVRA_BIN=$root/opt/pevra/bin/pevra
}

# The processes of this run's root besides the shell and the look's own
# line of parents, tracked or not.
demo_root_processes() {
  /usr/bin/python3 -B "$top/sim/tools/rootprocesses.py" "$root" "$$"
}

# Everything the run started ends, whatever way the run ends; a process
# it did not start (one that took a tracked pid since) gets no signal.
demo_cleanup() {
  local status=$? pid
  trap - EXIT INT TERM
  # No step of the cleanup ends it early: a failed one would leave the
  # run's processes and folder behind.
  set +e
  # Everything the run says is said: the shell's note on a process that
  # needed the KILL below (a loaded host) is not part of it.
  exec 2>/dev/null
  for pid in $(demo_tracked_running); do
    kill -TERM "$pid" 2>/dev/null || true
    # A service the demo held still takes the TERM once it runs again.
    kill -CONT "$pid" 2>/dev/null || true
  done
  # A bound only a hang reaches: the service ends its cycle first.
  for _ in $(seq 300); do
    [ -z "$(demo_tracked_running)" ] && break
    sleep 0.1
  done
  for pid in $(demo_tracked_running); do
    kill -KILL "$pid" 2>/dev/null || true
  done
  [ -d "$work/gnupg" ] && GNUPGHOME=$work/gnupg gpgconf --kill all >/dev/null 2>&1
  # What the tracked ones left running (a busy host ends the service by the
  # KILL above, mid-step); a folder one of them still wrote to as it ended
  # goes on the next try.
  for _ in 1 2 3 4 5; do
    for pid in $(demo_root_processes); do
      kill -KILL "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$demo" && break
    sleep 0.2
  done
  exit "$status"
}

# The tracked pids still held by the processes the demo started.
demo_tracked_running() {
  local entry pid started
  for entry in "${demo_pids[@]}"; do
    read -r pid started <<<"$entry"
    demo_ours "$pid" "$started" && echo "$pid"
  done
  return 0
}

track_pid() {
  local started
  started=$(demo_started "$1")
  # A process already gone leaves nothing to end.
  [ -n "$started" ] || return 0
  demo_pids+=("$1 $started")
  [ -n "${DEMO_PID_LOG:-}" ] && echo "pid $1 $started" >>"$DEMO_PID_LOG"
  return 0
}

track_gpg_agent() {
  local pid
  pid=$(GNUPGHOME=$work/gnupg gpg-connect-agent 'getinfo pid' /bye 2>/dev/null | sed -n 's/^D //p')
  [ -n "$pid" ] && track_pid "$pid"
  return 0
}

step() {
  demo_sync
  demo_step=$1
  echo
  echo "== $2"
  demo_release
}

# hold_on PATH MEMBER VALUE...: the next wait_for waits for a change that
# gives the document's MEMBER one of the values; the watcher stops once it
# has printed that change, until the next step's heading is out (or the
# next wait), so what the agent does right after it comes under that
# heading on every run.
demo_next_hold=""
hold_on() {
  demo_next_hold=$(/usr/bin/python3 -c 'import json, sys
print(json.dumps({"path": sys.argv[1], "member": sys.argv[2], "values": sys.argv[3:]}))' "$@")
}
demo_release() {
  rm -f "$work/watcher.ready.hold"
}

demo_fails() {
  [ "${DEMO_FAIL:-}" = "$1" ]
}

# The newest log the program wrote.
demo_newest_log() {
  ls -t "$logdir"/pevra_*.log "$logdir"/pevraservice_*.log 2>/dev/null | head -1 || true
}

demo_fail() {
  local log
  echo "demo: step $demo_step failed: $1" >&2
  log=$(demo_newest_log)
  if [ -n "$log" ]; then
    echo "demo: the last lines of ${log#"$root"}:" >&2
    grep -v '^$' "$log" | tail -n 20 | sed 's/^/  | /' >&2
  fi
  exit 1
}

# A step's bound on a busy machine: it grows with the load per core when the
# wait begins, as the agent's real work there takes longer too.
demo_bound() {
  awk -v bound="$1" -v cores="$(nproc)" '{ printf "%d\n", bound * (1 + $1 / cores) + 0.5 }' /proc/loadavg 2>/dev/null ||
    echo "$1"
}

# wait_for BOUND WHAT COMMAND...: a step's wait; it ends the hold of the
# wait before it and puts the one hold_on asked for in place.
wait_for() {
  demo_release
  if [ -n "$demo_next_hold" ]; then
    echo "$demo_next_hold" >"$work/watcher.ready.hold.part"
    mv "$work/watcher.ready.hold.part" "$work/watcher.ready.hold"
    demo_next_hold=""
  fi
  demo_wait "$@"
}

# demo_wait BOUND WHAT COMMAND...: waits until COMMAND succeeds, within the
# bound grown with the load; the step fails with what it last said.
demo_wait() {
  local bound=$1 what=$2 seen="" end
  shift 2
  end=$((SECONDS + $(demo_bound "$bound")))
  while :; do
    if seen=$("$@" 2>&1); then
      return 0
    fi
    [ "$SECONDS" -ge "$end" ] && demo_fail "$what; seen: ${seen:-nothing}"
    sleep 0.1
  done
}

ask() {
  /usr/bin/python3 -c 'import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(sys.argv[2].encode() + b"\n")
answer = s.makefile().readline()
print(answer, end="")
sys.exit(0 if json.loads(answer).get("ok") else 1)' "$state/control.sock" "$1" ||
    demo_fail "zolsim refused $1"
}

# demo_namespace_member PATH NAME: a member of zolsim's copy of a document.
demo_namespace_member() {
  ask "{\"op\":\"dataservice_read\",\"path\":\"$1\"}" | /usr/bin/python3 -c 'import json, sys
print(json.dumps((json.load(sys.stdin).get("body") or {}).get(sys.argv[1])))' "$2"
}
settings_member() { demo_namespace_member "$SETTINGS_NAMESPACE" "$1"; }
pevra_member() { demo_namespace_member "$PEVRA_NAMESPACE" "$1"; }

settings_merge() {
  local body
  body=$(ask "{\"op\":\"dataservice_read\",\"path\":\"$SETTINGS_NAMESPACE\"}" | /usr/bin/python3 -c 'import json, sys
body = json.load(sys.stdin)["body"] or {}
body.update(json.loads(sys.argv[1]))
print(json.dumps(body, separators=(",", ":")))' "$1")
  ask "{\"op\":\"dataservice_store\",\"path\":\"$SETTINGS_NAMESPACE\",\"body\":$body}" >/dev/null
}

settings_held() {
  ask '{"op":"changes","since":0}' | /usr/bin/python3 -c 'import json, sys
changes = json.load(sys.stdin)["changes"]
path = sys.argv[1].lower().rstrip("/")
held = [c["values"].get(sys.argv[2]) for c in changes if c["path"].lower().rstrip("/") == path]
held = [v for i, v in enumerate(held) if i == 0 or v != held[i - 1]]
print("%s held: %s" % (sys.argv[2], ", ".join(json.dumps(v) for v in held) or "nothing yet"))
sys.exit(0 if any(v in sys.argv[3:] for v in held) else 1)' "$SETTINGS_NAMESPACE" "$@"
}

esxcli_state() {
  /usr/bin/python3 -c 'import json, sys
s = json.load(open(sys.argv[1])); s.update(json.loads(sys.argv[2])); json.dump(s, open(sys.argv[1], "w"))' \
    "$root/sim/esxcli/state.json" "$1"
}

run_pevra() {
  local shown=() word
  # The stand-in's password is still a password: the transcript masks it.
  for word in "$@"; do
    case $word in
      *password=*) shown+=("${word%%=*}=<********>") ;;
      *) shown+=("$word") ;;
    esac
  done
  demo_sync
  echo "\$ pevra ${shown[*]}"
  set +e
  out=$("$PEVRA_BIN" "$@" 2>&1 </dev/null)
  status=$?
  set -e
  # What the run changed on the controller comes before what it said.
  demo_sync
  [ -n "$out" ] && sed 's/^/  /' <<<"$out"
  return 0
}

expect_status() {
  [ "$status" = "$1" ] || demo_fail "pevra ended with status $status, expected $1"
}

service_start() {
  rm -f "$logdir"/pevraservice_*.log
  demo_sync
  echo "\$ pevra /svc &"
  "$PEVRA_BIN" /svc >>"$work/service.out" 2>&1 &
  service=$!
  track_pid "$service"
  wait_for 30 "the service's first update cycle" demo_service_cycled
}
demo_service_cycled() {
  kill -0 "$service" 2>/dev/null || { echo "the service ended by itself"; exit 2; }
  grep -q 'PollingIntervalInMinutes=' "$logdir"/pevraservice_*.log 2>/dev/null
}

service_stop() {
  local status=0
  demo_sync
  echo "\$ kill -TERM <service>"
  kill -TERM "$service" 2>/dev/null || true
  wait "$service" || status=$?
  [ "$status" = 0 ] || demo_fail "the service ended with status $status"
  service=
}

# ---- the simulated controller --------------------------------------------------

demo_start_zolsim() {
  env -u PYTHONDONTWRITEBYTECODE PYTHONPYCACHEPREFIX="$work/pycache" /usr/bin/python3 "$top/sim/zolsim" \
    --root "$root" --state "$state" --set generation=7 --set security_state=3 >"$state/ready" 2>"$state/stderr" &
  track_pid $!
  wait_for 20 "zolsim's ready line" grep -q '^zolsim ready' "$state/ready"
  port=$(sed -n 's/.* https=\([0-9]*\).*/\1/p' "$state/ready")
  # Reached through the default service address, as a host without the
  # interface record finds it.
  export ZRV_VNIC_DEFAULT_ADDRESS=127.0.0.1:$port
  ask '{"op":"security","users":{"admin":{"password":"s3cret","privileges":255}}}' >/dev/null
  demo_store "$PEVRA_NAMESPACE" "$top/data/PEVRA_Vyr10.json"
  demo_store "$SETTINGS_NAMESPACE" "$top/data/PEVRASettings_Vyr10.json"
  echo "zolsim ready (https on 127.0.0.1:$port)"
}

# demo_store PATH FILE: a data-service document from a file.
demo_store() {
  ask "{\"op\":\"dataservice_store\",\"path\":\"$1\",\"body\":$(/usr/bin/python3 -c 'import json, sys
print(json.dumps(json.load(open(sys.argv[1]))))' "$2")}" >/dev/null
}

# demo_sync: once the watcher runs, waits until it has printed every change
# the controller and the host's esxcli have seen so far, so that a line the
# demo prints comes after what happened before it.
demo_sync() {
  [ -s "$work/watcher.ready" ] || return 0
  demo_wait 20 "the watcher printing what happened" demo_watcher_caught_up
}
demo_watcher_caught_up() {
  /usr/bin/python3 -c 'import json, os, socket, sys
seen = json.load(open(sys.argv[2]))
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
s.sendall(json.dumps({"op": "changes", "since": seen["since"]}).encode() + b"\n")
changes = json.loads(s.makefile().readline()).get("changes")
calls = os.path.getsize(sys.argv[3]) if os.path.exists(sys.argv[3]) else 0
print("the watcher is %d changes and %d bytes of host calls behind" % (len(changes or []), max(0, calls - seen["offset"])))
sys.exit(0 if seen.get("held") or (changes == [] and calls <= seen["offset"]) else 1)' "$state/control.sock" "$work/watcher.ready" "$root/sim/calls.jsonl"
}

# The watcher prints what changes on the controller and what the host was
# asked to do, as it happens.
demo_start_watcher() {
  /usr/bin/python3 -u "$top/sim/tools/demowatch.py" "$state/control.sock" "$root" "$work/watcher.ready" &
  track_pid $!
  # Its watches are in place before anything can change.
  wait_for 10 "the watcher's watches" test -s "$work/watcher.ready"
}
