#!/usr/bin/env bash
# A queued component larger than the file system of the staging directory
# (a 2-MiB tmpfs in a mount namespace of the test's own; skipped where
# mounting is not allowed): DEPLOY in the queued-update mode fails the
# download, leaves nothing in the staging directory, closes the item in
# Exception, and its log says which file could not be written and why
# ("No space left on device"), besides the lines it always gave.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/taskqueue.bash"
make_host_root
reachable_controller

fail() { echo "fullstaging.sh: $*" >&2; grep -B2 -A6 "Unable to write" "$log" >&2; exit 1; }
vital=$root/opt/pevra/vital
log=$root/opt/pevra/tmp/pevra_1.log
stage=$root/var/tmp/pevra/stage
mkdir -p "$stage"

queue_component big.zip BIG_1.0-1.zip
head -c $((6 << 20)) /dev/urandom >"$state/repository/big.zip"
plant_queued_request '{"OperationRequestor":"ZRQuinsar","Mode":"ondemand","StagingDirectory":"/var/tmp/pevra/stage"}'

status=77
if unshare --mount --propagation private true 2>/dev/null; then
  set +e
  # The namespace's end takes the mount with it, whatever ends the command.
  unshare --mount --propagation private /bin/bash -c '
    PATH=/usr/sbin:/usr/bin:/sbin:/bin mount -t tmpfs -o size=2m tmpfs "$1" 2>/dev/null || exit 77
    trap "PATH=/usr/sbin:/usr/bin:/sbin:/bin umount \"$1\"" EXIT
    "$2" -deploy >"$3" 2>&1
    echo $? >"$3.status"
    ls -A "$1" >"$3.left"' bash "$stage" "$PEVRA_BIN" "$root/out.txt"
  status=$?
  set -e
fi
if [ "$status" = 77 ]; then
  echo "fullstaging.sh: mounting is not allowed here; the full staging file system is skipped" >&2
  exit 0
fi
[ "$status" = 0 ] || fail "the namespace's shell ended with $status"
[ -s "$root/out.txt.status" ] || fail "the command did not run: $(cat "$root/out.txt")"
# The directory's own marker stays; nothing of the component does.
! grep -q 'big' "$root/out.txt.left" || fail "left in the staging directory: $(cat "$root/out.txt.left")"
grep -q 'Downloading component big.zip to staging directory failed' "$root/out.txt" ||
  fail "console: $(cat "$root/out.txt")"
# The log cuts long lines at 100 characters: compared without blanks and
# line ends.
flat=$(tr -d ' \n' <"$log")
for line in 'Unable to write to file' \
  'Unable to write the component big.zip to the file /var/tmp/pevra/stage/big.zip after ' \
  'No space left on device' 'Error while downloading component big.zip from repository'; do
  [[ $flat == *"${line// /}"* ]] || fail "no [$line] in the log"
done
last=$(zolsim_answer '{"op":"journal"}' | /usr/bin/python3 -c 'import json, sys
p = [e["body"] for e in json.load(sys.stdin).get("entries", []) if e.get("event") == "taskqueue_patch"]
print(json.dumps(json.loads(p[-1]), sort_keys=True) if p else "")')
grep -q '"State": "Exception"' <<<"$last" || fail "the item was not closed: $last"
