#!/usr/bin/env bash
# STAGE as a user runs it, on the built program with the simulated
# controller: the refusals before anything is touched (operation mode
# against the environment, request state, a running update manager, the
# managers' permission in the automatic modes, the controller's queue), the
# preparation every stage makes (reboot options, boot time, requestor
# check, staging directory), and the baseline's mount through the
# controller's virtual media with its retries.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
make_host_root
reachable_controller

fail() { echo "stage.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital

# plant SETTINGS PEVRA: JSON members over the local records (which keep what
# storing the credentials put in them) and over the shipped defaults in the
# controller's copies, which the run pulls first.
plant() {
  # A baseline waits, online, unless the test says otherwise (the local
  # record keeps what an earlier case planted).
  printf '%s' "$1" | /usr/bin/python3 -c 'import json, sys
d = {"UriBaseline": "https://h/b.iso", "OperationMode": "Online"}; d.update(json.load(sys.stdin)); print(json.dumps(d))' \
    >"$root/settings.json"
  printf '%s' "$2" >"$root/pevra.json"
  plant_records "$root/settings.json" "$root/pevra.json"
  # The managers' document as no manager has taken the request over (each
  # run pushes its state there), so the program's Settings name the baseline.
  zolsim_store /redfish/v1/systems/1/zrserversettings/ '{"InstallState":{"State":"Uninitialized"}}'
  rm -f "$vital/CQNData.json"
}
# run [ENV=VALUE...]: the program with the given environment; $out (the
# stage's own lines: an offline operation mode reaches the controller without
# the stored credentials, and the adapter's diagnosis of that is left out),
# $status.
log=$root/opt/pevra/tmp/pevra_1.log
lines=0
run() {
  lines=$(wc -l <"$log")
  set +e
  env "$@" "$PEVRA_BIN" -stage >"$root/out.txt"
  status=$?
  set -e
  out=$(grep -v '^Zol has been configured in one of the high security modes' "$root/out.txt" || true)
}
expect() { # status output description
  [ "$status" = "$1" ] || fail "$3: status $status, expected $1 (output: $out)"
  [ "$out" = "$2" ] || fail "$3: output [$out], expected [$2]"
}
# member RECORD NAME: a member of a local record, as JSON.
member() {
  /usr/bin/python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1])).get(sys.argv[2])))' \
    "$vital/$1.json" "$2"
}

# answer JSON PYTHON: a control operation's answer, handed as "a" to the
# Python expression, which is printed.
answer() {
  /usr/bin/python3 -c 'import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(sys.argv[2].encode() + b"\n")
a = json.loads(s.makefile().readline())
print(eval(sys.argv[3]))' "$zolsim_dir/control.sock" "$1" "$2"
}
# The bodies of the slot PATCHes (inserts and ejects) since the journal was
# cleared, members sorted.
media_patches() {
  answer '{"op":"journal","events":["https_request"]}' \
    '" ".join(json.dumps(json.loads(e["body"]), sort_keys=True, separators=(",", ":"))
              for e in a["entries"] if e["method"] == "PATCH" and "VirtualMedia" in e["target"])'
}
dvd_image() {
  answer '{"op":"managers"}' 'a["managers"]["managers"][0][1]["Image"]'
}

# ---- refusals before anything is touched: nothing cleared, nothing mounted ----------
mkdir -p "$root/var/tmp/stage" "$root/stage"
touch "$root/var/tmp/stage/earlier.rpm"
# An earlier stage's directory: the agent's marker is in it.
touch "$root/var/tmp/stage/.pevra-staging"
# env | Settings members | program members | output
while IFS='|' read -r env settings pevra output; do
  plant "$settings" "$pevra"
  # shellcheck disable=SC2086
  run $env
  expect 1 "$output" "$settings $pevra $env"
  [ -f "$root/var/tmp/stage/earlier.rpm" ] || fail "$settings: the staging directory was cleared"
done <<'TABLE'
QUESSA=0|{"RequestStatus":"Idle","OperationMode":"Online"}|{"StagingDirectory":"/var/tmp/stage"}|Current deploy status is Idle. Staging not allowed
QUESSA=0|{"RequestStatus":"Idle","OperationMode":"OFFLINE"}|{"StagingDirectory":"/var/tmp/stage"}|Mode is recognised as Offline, but the Environment is Online. Command will not proceed
TABLE

# A stage lock that cannot be had (a directory in its place) stops the
# stage before it touches anything, as another run holding it does.
rm -f "$root/opt/pevra/tmp/stage.lock"
mkdir "$root/opt/pevra/tmp/stage.lock"
plant '{"RequestStatus":"Pending"}' '{"Mode":"ondemand","StagingDirectory":"/var/tmp/stage"}'
run
rmdir "$root/opt/pevra/tmp/stage.lock"
expect 1 "Staging not allowed: the stage lock /opt/pevra/tmp/stage.lock could not be made or opened (Is a directory)" \
  "stage lock"
[ -f "$root/var/tmp/stage/earlier.rpm" ] || fail "stage lock: the staging directory was cleared"
[ "$(member CPEVRASettingsData RequestStatus)" = '"Pending"' ] || fail "stage lock: the request changed"

# A running update manager service (in the process listing of the ps
# stand-in): refused, and the controller told why.
mkdir -p "$root/sim/ps"
echo '[{"pid": 4242, "args": "/opt/trelm/trelm_service_x64 -d"}]' >"$root/sim/ps/processes.json"
plant '{"RequestStatus":"staged","MessageID":"Success","AdditionalMessageIDs":[]}' '{"Mode":"ondemand"}'
run
rm "$root/sim/ps/processes.json"
expect 1 "An instance of TRELM is already running. Staging not allowed" "running manager"
grep -q '"PEVRA.6.9.0.TrelmRunningInstanceFound"' <<<"$(member CPEVRASettingsData AdditionalMessageIDs)" ||
  fail "running manager: $(member CPEVRASettingsData AdditionalMessageIDs)"
[ "$(member CPEVRASettingsData MessageID)" = '"Success"' ] || fail "running manager: MessageID written"

# The automatic modes wait for the managers' word, silently, the state kept.
plant '{"RequestStatus":"Pending","UpdateSubOperationAllowed":"Deploy"}' '{"Mode":"autodeploy"}'
run
expect 1 "" "autodeploy with Deploy"
[ "$(member CPEVRASettingsData MessageID)" = '"WaitingForUpdateManagerInstruction"' ] ||
  fail "autodeploy: MessageID $(member CPEVRASettingsData MessageID)"
[ "$(member CPEVRASettingsData RequestStatus)" = '"Pending"' ] || fail "autodeploy: state changed"

# ---- the preparation: with StageDeploy the stage goes on ---------------------------
# A staging directory the clear refuses (one level below the root) ends it
# there, after the boot time was reset.
plant '{"RequestStatus":"Pending","UpdateSubOperationAllowed":"StageDeploy"}' \
  '{"Mode":"autodeploy","StagingDirectory":"/stage","LastBootUptime":"20260101000000"}'
run
expect 1 "Failed to clear staging directory
Could not clear the staging directory. Staging failed" "failed clear"
[ "$(member CPEVRASettingsData MessageID)" = '"ClearStagingFailed"' ] || fail "failed clear: $(member CPEVRASettingsData MessageID)"
[ "$(member CPEVRASettingsData RequestStatus)" = '"StageFailed"' ] || fail "failed clear: state"
[ "$(member CPEVRAData LastBootUptime)" = '"None"' ] || fail "boot time: $(member CPEVRAData LastBootUptime)"

# A staging directory not made yet is judged where it would be made: below
# a link into a system tree the clear refuses it, and the stage makes
# nothing there.
mkdir -p "$root/etc" "$root/data"
ln -sfn "$root/etc" "$root/data/link"
plant '{"RequestStatus":"Pending","UpdateSubOperationAllowed":"StageDeploy"}' \
  '{"Mode":"autodeploy","StagingDirectory":"/data/link/newstaging"}'
run
expect 1 "Staging directory /data/link/newstaging is left as it is: it leads to /etc/newstaging and it lies in the system tree /etc. Set STAGINGDIRECTORY to a new or empty directory, or move the files that are not pevra's out of it
Failed to clear staging directory
Could not clear the staging directory. Staging failed" "missing below a link"
[ ! -e "$root/etc/newstaging" ] || fail "missing below a link: /etc/newstaging was made"
[ "$(member CPEVRASettingsData MessageID)" = '"ClearStagingFailed"' ] ||
  fail "missing below a link: $(member CPEVRASettingsData MessageID)"

# ---- the baseline's mount ------------------------------------------------------------
mkdir -p "$root/media/sp/packages"
echo a >"$root/media/sp/packages/a.rpm"
zolsim_ask "{\"op\":\"virtual_media_images\",\"images\":{\"HTTPS://h/B.ISO\":{\"fixture\":\"$root/media/sp\",\"host_mount\":\"/vmfs/volumes/sp\"}}}"

# mount_run COUNT DELAY URI: a stage with that many retries; $out, $status,
# $patches (the slot PATCHes of the run).
mount_run() {
  plant "{\"RequestStatus\":\"Pending\",\"StageRetryCount\":$1,\"StageRetryDelay\":$2,\"UriBaseline\":\"$3\"}" \
    '{"Mode":"ondemand","StagingDirectory":"/var/tmp/stage"}'
  zolsim_ask '{"op":"clear_journal"}'
  run
  patches=$(media_patches)
}
insert='{"Image":"HTTPS://h/B.ISO","Oem":{"Zrv":{"BootOnNextServerReset":false}}}'
eject='{"Image":null}'
# The mount attempts the run logged, one line each.
attempts() {
  tail -n +"$((lines + 1))" "$log" | grep -o 'Baseline URI \[B.ISO\] mount attempt [0-9]* retry count [0-9]*' || true
}

mount_run 2 1 HTTPS://h/B.ISO
case "$out" in
"Cleared Staging directory
Staging in progress...
Mounting Baseline URI HTTPS://h/B.ISO..."*) ;;
*) fail "mount: output [$out]" ;;
esac
[ ! -e "$root/var/tmp/stage/earlier.rpm" ] || fail "mount: the staging directory was not cleared"
# The image is released again at the end of the run.
[ "$patches" = "$insert $eject" ] || fail "mount: slot PATCHes [$patches]"
[ "$(dvd_image)" = None ] || fail "mount: the image stayed inserted"

zolsim_ask '{"op":"fault","kind":"virtual_media_connections","count":-1}'
mount_run 2 1 HTTPS://h/B.ISO
expect 1 "Cleared Staging directory
Staging in progress...
Mounting Baseline URI HTTPS://h/B.ISO...
Zol Virtual Media is busy
Mount attempt failed sleeping for 1 seconds before retry 1 out of total 2 retries.
Mounting Baseline URI HTTPS://h/B.ISO...
Zol Virtual Media is busy
Mount attempt failed sleeping for 1 seconds before retry 2 out of total 2 retries.
Mounting Baseline URI HTTPS://h/B.ISO...
Zol Virtual Media is busy
ISO Mounting failed; Staging Failed" "always busy"
[ "$(attempts)" = "Baseline URI [B.ISO] mount attempt 1 retry count 2
Baseline URI [B.ISO] mount attempt 2 retry count 1
Baseline URI [B.ISO] mount attempt 3 retry count 0" ] || fail "always busy: attempts [$(attempts)]"
# Every PATCH an insert: a busy slot is not ejected.
rest=${patches//"$insert"/}
[ -n "$patches" ] && [ -z "${rest// /}" ] || fail "always busy: PATCHes [$patches]"
[ "$(member CPEVRASettingsData MessageID)" = '"VirtualMediaBusy"' ] || fail "busy: $(member CPEVRASettingsData MessageID)"

mount_run 0 1 HTTPS://h/B.ISO
[ "$(attempts)" = "Baseline URI [B.ISO] mount attempt 1 retry count 0" ] || fail "no retries: [$(attempts)]"
# More retries than the settings accept are held to ten.
mount_run 99 0 HTTPS://h/B.ISO
[ "$(attempts | wc -l)" = 11 ] || fail "99 retries: $(attempts | wc -l) attempts"

zolsim_ask '{"op":"clear_faults"}'

# ---- an image left inserted by a run killed before its dismount ----------------
# The slot holds the baseline image a dead run inserted: the stage ejects it
# before its insert (a second insert of the same image shows the host no new
# medium), and says so; an image of another stays for the insert to replace.
# image in the slot | slot PATCHes of the run | eject logged (yes/no)
while IFS='|' read -r left expected logged; do
  zolsim_ask "{\"op\":\"virtual_media_slot\",\"slot\":2,\"image\":\"$left\"}"
  mount_run 0 1 HTTPS://h/B.ISO
  [ "$patches" = "$expected" ] || fail "$left left inserted: slot PATCHes [$patches]"
  case "$out" in *"ISO Mounting failed"*) fail "$left left inserted: the mount failed: $out" ;; esac
  [ "$(attempts)" = "Baseline URI [B.ISO] mount attempt 1 retry count 0" ] || fail "$left: attempts [$(attempts)]"
  [ "$(dvd_image)" = None ] || fail "$left left inserted: the image stayed inserted"
  said=no
  case "$(tail -n +"$((lines + 1))" "$log")" in
  *"The baseline image HTTPS://h/B.ISO is still inserted from an earlier run; ejecting it"*) said=yes ;;
  esac
  [ "$said" = "$logged" ] || fail "$left left inserted: eject logged $said"
done <<TABLE
HTTPS://h/B.ISO|$eject $insert $eject|yes
https://other.example/tools.iso|$insert $eject|no
TABLE

# ---- two stages at once ------------------------------------------------------------
# The first run stops at its first mount listing, inside its stage; a second
# stage then is refused before it touches the staging directory or the
# request, and the first run ends as it would alone.
plant '{"RequestStatus":"Pending","StageRetryCount":0,"StageRetryDelay":1,"UriBaseline":"HTTPS://h/B.ISO"}' \
  '{"Mode":"ondemand","StagingDirectory":"/var/tmp/stage"}'
zolsim_ask '{"op":"clear_journal"}'
mkdir -p "$root/sim/mount"
: >"$root/sim/mount/hold"
"$PEVRA_BIN" -stage >"$root/first.txt" 2>&1 &
first=$!
# Waits for the event (the held call); only a hang reaches the limit.
for _ in $(seq 6000); do
  [ -e "$root/sim/mount/held" ] && break
  kill -0 "$first" 2>/dev/null || fail "concurrent: the first run ended before its mount: $(cat "$root/first.txt")"
  sleep 0.05
done
[ -e "$root/sim/mount/held" ] || fail "concurrent: the first run never reached its mount"
touch "$root/var/tmp/stage/first-run.rpm"
run
expect 1 "Another staging operation is in progress. Staging not allowed" "second stage beside a running one"
[ -f "$root/var/tmp/stage/first-run.rpm" ] || fail "concurrent: the second stage cleared the staging directory"
[ "$(member CPEVRASettingsData RequestStatus)" = '"Staging"' ] ||
  fail "concurrent: the second stage changed the request: $(member CPEVRASettingsData RequestStatus)"
grep -q "The stage is held by the live run $first of the program" "$log" || fail "concurrent: the holder is not logged"
rm "$root/sim/mount/held"
wait "$first" || true
grep -q 'Mounting Baseline URI HTTPS://h/B.ISO...' "$root/first.txt" || fail "concurrent: first run [$(cat "$root/first.txt")]"
if grep -q 'Another staging operation' "$root/first.txt"; then fail "concurrent: the first run was refused"; fi
[ "$(media_patches)" = "$insert $eject" ] || fail "concurrent: slot PATCHes [$(media_patches)]"
[ "$(member CPEVRASettingsData RequestStatus)" != '"Staging"' ] || fail "concurrent: the first run left Staging"

# Last: a run in the offline environment leaves the controller's
# credentials behind for the runs after it.
plant '{"RequestStatus":"Pending","OperationMode":"Online"}' '{"StagingDirectory":"/var/tmp/stage"}'
touch "$root/var/tmp/stage/earlier.rpm"
run QUESSA=1
expect 1 "Mode is recognised as Online but Environment is Offline. Command will not proceed" "offline environment"
[ -f "$root/var/tmp/stage/earlier.rpm" ] || fail "offline environment: the staging directory was cleared"
