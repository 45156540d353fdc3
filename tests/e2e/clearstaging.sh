#!/usr/bin/env bash
# CLEARSTAGING as a user runs it, on the built program with the simulated
# controller: the request states
# that refuse it, the staging directory emptied, the former install
# directory's staging directory moved and recorded, and the paths that are
# not a directory of their own refused with nothing removed.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
make_host_root

fail() { echo "clearstaging.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
reachable_controller

# plant STATE STAGINGDIRECTORY: the two records the command reads, locally
# and in the controller's copies the run pulls first.
plant() {
  printf '{"RequestStatus":"%s"}' "$1" >"$root/settings.json"
  printf '{"StagingDirectory":"%s"}' "$2" >"$root/pevra.json"
  # The records keep what storing the credentials put in them.
  plant_records "$root/settings.json" "$root/pevra.json"
}
run() {
  set +e
  out=$("$PEVRA_BIN" -clearstaging)
  status=$?
  set -e
}
expect() { # status output description
  [ "$status" = "$1" ] || fail "$3: status $status, expected $1 (output: $out)"
  [ "$out" = "$2" ] || fail "$3: output [$out], expected [$2]"
}
stored() {
  /usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("StagingDirectory"))' "$vital/CPEVRAData.json"
}

mkdir -p "$root/stage/dir/logs" "$root/outside"
touch "$root/stage/dir/component.zip" "$root/outside/keep.txt"
# An earlier stage's directory: the agent's marker is in it.
touch "$root/stage/dir/.pevra-staging"
ln -s "$root/outside" "$root/stage/dir/logs/link"

# A request in Staging or Installing is the service's (the host's process
# listing shows it), so the run's recovery of an interrupted one leaves it
# alone. ($state names the simulated controller's folder, removed on exit.)
list_live_service
for request in installedpendingreboot Staged staging Installing; do
  plant "$request" /stage/dir
  run
  expect 1 "Current deploy status is $request. Staging directory cannot be cleared in this state" "$request"
  [ -f "$root/stage/dir/component.zip" ] || fail "$request: the directory was touched"
done
rm "$root/sim/ps/processes.json"

plant Idle /stage/dir
run
expect 0 "Cleared Staging directory" "Idle"
[ -d "$root/stage/dir" ] && [ "$(ls -A "$root/stage/dir")" = .pevra-staging ] || fail "the directory was not emptied down to the marker"
[ -f "$root/outside/keep.txt" ] || fail "a link inside the tree was followed"

# The former install directory's staging directory, in capitals, moves.
mkdir -p "$root/opt/pevra/tmp/stagingdirectory" "$root/OPT/ZR/ZRPEVRA/STAGINGDIRECTORY"
touch "$root/opt/pevra/tmp/stagingdirectory/old.bin" "$root/OPT/ZR/ZRPEVRA/STAGINGDIRECTORY/former.bin"
touch "$root/opt/pevra/tmp/stagingdirectory/.pevra-staging"
plant StageFailed /OPT/ZR/ZRPEVRA/STAGINGDIRECTORY
run
# The new path goes to the controller first, then to the local record.
expect 0 "Cleared Staging directory" "former directory"
[ "$(stored)" = /opt/pevra/tmp/stagingdirectory ] || fail "the new directory was not recorded: $(stored)"
[ "$(ls -A "$root/opt/pevra/tmp/stagingdirectory")" = .pevra-staging ] || fail "the new directory was not emptied"
[ -f "$root/OPT/ZR/ZRPEVRA/STAGINGDIRECTORY/former.bin" ] || fail "the former directory was touched"

# With a trailing "/" it is a path of its own and stays.
mkdir -p "$root/opt/zr/zrpevra/stagingdirectory"
plant Idle /opt/zr/zrpevra/stagingdirectory/
run
expect 0 "Cleared Staging directory" "former directory with a trailing slash"
[ "$(stored)" = /opt/zr/zrpevra/stagingdirectory/ ] || fail "the trailing-slash path was replaced: $(stored)"

# Paths that are not a directory of their own lose nothing.
mkdir -p "$root/opt/x"
touch "$root/opt/x/keep" "$vital/keep"
for path in / opt/x /opt/pevra/vital /opt/pevra /opt /stage/../opt/pevra/vital; do
  plant Idle "$path"
  run
  # The user is told which directory is left and why, then the failure.
  [ "$status" = 1 ] || fail "$path: status $status, expected 1 (output: $out)"
  case $out in "Staging directory $path is left as it is: "*"
Failed to clear staging directory") ;; *) fail "$path: output [$out]" ;; esac
done
[ -f "$root/opt/x/keep" ] && [ -f "$vital/keep" ] || fail "a refused path lost files"
[ -f "$PEVRA_BIN" ] || fail "the program went"

plant Idle /stage/none
run
expect 0 "Clear staging: Staging directory /stage/none does not exist" "missing directory"
[ ! -e "$root/stage/none" ] || fail "a missing directory was created"

# A stage lock that cannot be had (a directory in its place) keeps the
# directory as another run holding it does.
stagedir=/stage/locked
mkdir -p "$root$stagedir"
touch "$root$stagedir/.pevra-staging" "$root$stagedir/component.zip"
rm -f "$root/opt/pevra/tmp/stage.lock"
mkdir "$root/opt/pevra/tmp/stage.lock"
plant Idle "$stagedir"
run
rmdir "$root/opt/pevra/tmp/stage.lock"
expect 1 "Staging directory cannot be cleared: the stage lock /opt/pevra/tmp/stage.lock could not be made or opened (Is a directory)
Failed to clear staging directory" "stage lock"
[ -f "$root$stagedir/component.zip" ] || fail "stage lock: the directory was cleared"

# A user's directory bind-mounted inside the staging directory is not
# pevra's: the clear does not enter it, fails, and every file there stays.
# The mount lives in a mount namespace of its own, which ends with the run
# whatever way it ends; where mounting is not allowed the case is skipped.
stagedir=/stage/mounted
mkdir -p "$root$stagedir/mnt" "$root/users/deeper"
touch "$root$stagedir/.pevra-staging" "$root$stagedir/component.zip"
echo mine >"$root/users/users-file.vmdk"
echo mine >"$root/users/deeper/notes.txt"
plant Idle "$stagedir"
status=77
if unshare --mount --propagation private true 2>/dev/null; then
  set +e
  out=$(unshare --mount --propagation private /bin/bash -c '
    PATH=/usr/sbin:/usr/bin:/sbin:/bin mount --bind "$1" "$2" 2>/dev/null || exit 77
    trap "PATH=/usr/sbin:/usr/bin:/sbin:/bin umount \"$2\"" EXIT
    "$3" -clearstaging' bash "$root/users" "$root$stagedir/mnt" "$PEVRA_BIN" 2>/dev/null)
  status=$?
  set -e
fi
if [ "$status" = 77 ]; then
  echo "clearstaging.sh: mounting is not allowed here; the bind-mounted directory case is skipped" >&2
else
  expect 1 "Failed to clear staging directory" "bind mount"
  [ "$(cat "$root/users/users-file.vmdk" "$root/users/deeper/notes.txt")" = "mine
mine" ] || fail "bind mount: a file on the mounted side was deleted"
  grep -q "Refusing to remove $stagedir/mnt: it lies on another file system" "$root/opt/pevra/tmp/pevra_1.log" ||
    fail "bind mount: the mount point is not logged"
fi
