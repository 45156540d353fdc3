#!/usr/bin/env bash
# DEPLOY offlinehighsecurity on the built program: the install set on a USB
# mount, its packages copied from the booted image into the fixed staging
# directory and deployed as log entries, the second run refused by the copy,
# the second package directory, and the refusal outside offline mode. It
# shows nothing on the console and ends with 1 on every path.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
make_host_root
# Outside offline mode the run reaches the controller before it refuses.
reachable_controller

fail() { echo "offlinedeploy.sh: $*" >&2; exit 1; }
log=$root/opt/pevra/tmp/pevra_1.log
staging=$root/var/tmp/pevra/stagingdirectory
unit='\[highsecurityofflinedeploycommandexecutor:[0-9]*\] :: '

# The USB medium, as the mount stand-in lists it, with the install set.
mkdir -p "$root/vmfs/volumes/floppy" "$root/sim/mount" "$root/var/tmp/pevra" "$root/mnt/boot/packages"
printf '[{"source": "/dev/usb0", "target": "%s", "type": "vfat"}]' "$root/vmfs/volumes/floppy" \
  >"$root/sim/mount/table.json"
cat >"$root/vmfs/volumes/floppy/installset.json" <<'JSON'
{"Sequence": [
  {"UpdatableBy": ["runtimeagent"], "Command": "applyupdate", "Filename": "f.vmexe64",
   "ExecutionParameters": "-s  -f", "WaitTimeSeconds": "2"},
  {"UpdatableBy": ["RuntimeAgent", "Bmc"], "Command": "ApplyUpdate", "Filename": "b.vmexe64",
   "ExecutionParameters": "-s"}
]}
JSON
echo f >"$root/mnt/boot/packages/f.vmexe64"
echo b >"$root/mnt/boot/packages/b.vmexe64"
# The program runs where a file of the USB search would land.
mkdir -p "$root/work"
cd "$root/work"

# run [ENV=VALUE...]: the program with the given environment; $out, $status
# and $entries (the executor's log lines since the last run).
lines=0
run() {
  set +e
  out=$(env "$@" "$PEVRA_BIN" -deploy offlinehighsecurity)
  status=$?
  set -e
  entries=$(tail -n +"$((lines + 1))" "$log" | grep "$unit" | sed "s/.*$unit//" || true)
  lines=$(wc -l <"$log")
}
expect() { # entries description
  [ "$status" = 1 ] || fail "$2: status $status, expected 1"
  [ -z "$out" ] || fail "$2: printed [$out]"
  [ "$entries" = "$1" ] || fail "$2: logged [$entries], expected [$1]"
}

run QUESSA=1
expect "Floppy mounted at /vmfs/volumes/floppy
Deploying component (f.vmexe64) with parameters (-s  -f)" "first run"
[ "$(ls "$staging")" = f.vmexe64 ] || fail "staged: $(ls "$staging")"
[ -z "$(ls -A "$root/work")" ] || fail "the USB search left a file: $(ls -A "$root/work")"

run QUESSA=1
expect "Floppy mounted at /vmfs/volumes/floppy
Unable to copy folder" "second run"

rm -r "$staging" "$root/mnt/boot/packages"
mkdir -p "$root/mnt/boot/zr/swpackages"
echo f >"$root/mnt/boot/zr/swpackages/f.vmexe64"
run QUESSA=1
expect "Floppy mounted at /vmfs/volumes/floppy
Deploying component (f.vmexe64) with parameters (-s  -f)" "second package directory"

rm -r "$staging"
run QUESSA=0
expect "This command is not supported; it is supported only in offline mode" "without the run flag"
[ ! -e "$staging" ] || fail "copied outside offline mode"
