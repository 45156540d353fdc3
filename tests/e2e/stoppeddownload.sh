#!/usr/bin/env bash
# A queued component's download that a stop signal cuts short, on the built
# program with the simulated controller trickling the component: DEPLOY in
# the queued-update mode gets SIGTERM, then SIGINT, while the component
# comes in. Each time the download ends at once, its partial file is
# removed from the staging directory, the queue item is closed in Exception
# (UpdateRepositoryUnavailable) instead of being left InProgress, and the
# command then ends as the signal makes it end (143, 130). Then the service
# (`pevra /svc`, autodeploy) gets SIGTERM while its cycle downloads: the
# same, and the service ends as after any stop (0).
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/taskqueue.bash"
. "$(dirname "$0")/support/service.bash"
make_host_root
reachable_controller
command=
trap '[ -n "$command" ] && kill -KILL "$command" 2>/dev/null; kill "$simpid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root" "$state"' EXIT

fail() { echo "stoppeddownload.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
log=$root/opt/pevra/tmp/pevra_1.log
stage=$root/var/tmp/pevra/stage
mkdir -p "$stage"

# size FILE: its length in bytes, 0 when it is not there.
size() { stat -c %s "$1" 2>/dev/null || echo 0; }
# patches: the queue items' updates the controller got, one JSON a line.
patches() {
  zolsim_answer '{"op":"journal"}' | /usr/bin/python3 -c 'import json, sys
for e in json.load(sys.stdin).get("entries", []):
    if e.get("event") == "taskqueue_patch":
        print(json.dumps(json.loads(e["body"]), sort_keys=True))'
}

mkdir -p "$root/var/run/vmware" "$root/sim/ps"
echo '[]' >"$root/sim/ps/processes.json"

round=0
for run in TERM INT service retry serviceretry; do
  round=$((round + 1))
  signal=$run
  mode=ondemand
  words=(-deploy)
  case $run in
    service | serviceretry)
      signal=TERM
      mode=autodeploy
      words=(/svc)
      ;;
    retry) signal=INT ;;
  esac
  name=big$round.zip
  zolsim_ask '{"op":"taskqueue_clear"}'
  zolsim_ask '{"op":"clear_journal"}'
  rm -f "$root"/opt/pevra/tmp/pevraservice_*.log
  : >"$log"
  retrying=
  case $run in
    retry | serviceretry)
      # A finished item for the controller's own firmware ahead of the
      # component: a failed download of the component then waits two and a
      # half minutes before it is tried again. The first one is cut.
      retrying=yes
      zolsim_ask '{"op":"taskqueue_add","item":{"State":"Complete","Filename":"bmc.bin","UpdatableBy":["Bmc"]}}'
      ;;
  esac
  queue_component "$name" BIG_1.0-1.zip
  # 4 MiB, 8 KiB every 50 ms: well above the lowest rate, and half a minute
  # long.
  head -c $((4 << 20)) /dev/urandom >"$state/repository/$name"
  if [ -n "$retrying" ]; then
    zolsim_ask '{"op":"fault","kind":"fwrepo_drop","name":"'$name'","sent":65536}'
  else
    zolsim_ask '{"op":"fault","kind":"https_trickle","piece":8192,"pause":0.05,"path":"/fwrepo/"}'
  fi
  plant_queued_request '{"OperationRequestor":"ZRQuinsar","Mode":"'$mode'","StagingDirectory":"/var/tmp/pevra/stage","PollingIntervalInMinutes":5,"SelfUpdateStatus":"None","IsSelfUpdate":false}'
  # The shell would start a background command with SIGINT ignored. The
  # retry wait is the unscaled one (150 s): only a stop that sleeps it out
  # comes near wait_for's bound.
  scale=$PEVRA_TIME_SCALE
  [ -z "$retrying" ] || scale=1
  PEVRA_TIME_SCALE=$scale env --default-signal=INT,TERM "$PEVRA_BIN" "${words[@]}" >"$root/out.txt" 2>&1 &
  command=$!
  started() { [ "$(size "$stage/$name")" -gt 0 ] || ended "$command"; }
  waits_to_retry() { grep -qs "Waiting for 2 and 1/2 mins before retrying download" "$log" "$root"/opt/pevra/tmp/pevraservice_*.log || ended "$command"; }
  if [ -n "$retrying" ]; then
    wait_for "the wait before the download of $name is tried again" waits_to_retry
  else
    wait_for "the download of $name" started
  fi
  ended "$command" && fail "the command ended before the signal: $(cat "$root/out.txt"; tail -n 30 "$log")"
  kill -"$signal" "$command"
  # Only a hang reaches wait_for's bound; the download alone would take 25 s
  # more.
  wait_for "the end after SIG$signal ($run)" ended "$command"
  status=0
  wait "$command" || status=$?
  command=
  expected=$((128 + $(kill -l "$signal")))
  logs=$log
  case $run in
    service | serviceretry)
      expected=0
      logs=$(ls "$root"/opt/pevra/tmp/pevraservice_*.log)
      ;;
  esac
  [ "$status" = "$expected" ] || fail "$run: exit status $status, expected $expected: $(cat "$root/out.txt")"
  [ ! -e "$stage/$name" ] || fail "$run: the partial file stayed ($(size "$stage/$name") bytes)"
  if [ -n "$retrying" ]; then
    # Once: the stop ended the wait, and the download was not tried again.
    [ "$(zolsim_answer '{"op":"journal"}' | grep -o '"fwrepo_drop"' | wc -l)" -ge 1 ] || fail "$run: the download was not cut"
    ! grep -q "Performing component download" <(sed -n '/Waiting for 2 and 1\/2 mins/,$p' $logs | tail -n +2) ||
      fail "$run: the download was tried again after the stop"
  else
    grep -q "The download of $name was stopped by a stop signal" $logs || fail "$run: no stop in the log"
  fi
  last=$(patches | tail -n 1)
  grep -q '"State": "Exception"' <<<"$last" || fail "$run: the item was not closed: $(patches)"
  grep -q '"MessageId": "UpdateRepositoryUnavailable"' <<<"$last" || fail "$run: item result $last"
  zolsim_ask '{"op":"clear_faults"}'
done
