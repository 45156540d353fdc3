#!/usr/bin/env bash
# CONFIGURE as a user runs it, on the built program with the simulated
# controller: the refusal outside the QUESSA mode, the staging of the
# configuration floppy (inserted, copied into the signature folder,
# ejected), the tasks run by Order from signed scripts in the controller's
# BLOB store against the staged keys (gpg and python real, the keys made
# here), the task states the controller receives, and a BLOB namespace that
# would add arguments refused before any command.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/records.bash"
make_host_root

fail() { echo "configure.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
reachable_controller

staging=$root/opt/pevra/tmp/stagingdirectory/configure
signatures=$root/opt/pevra/signature_files
pylog=$root/python.log
keys=$(mktemp -d)
chmod 700 "$keys"
trap 'gpgconf --homedir "$keys" --kill all 2>/dev/null || true; kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true; rm -rf "$root" "$state" "$keys"' EXIT

# The configuration floppy: the signer's key and the scripts' signatures,
# served by the controller as a USB medium.
floppy=$keys/floppy
floppy_url=https://images.example/configure.img
gpg --homedir "$keys" --batch --passphrase '' --quick-gen-key 'Configure Signer <signer@example.invalid>' ed25519 sign never 2>/dev/null
mkdir -p "$floppy"
gpg --homedir "$keys" --batch --armor --export >"$floppy/signer.pub"
zolsim_ask "{\"op\":\"virtual_media_images\",\"images\":{\"$floppy_url\":{\"fixture\":\"$floppy\",\"host_mount\":\"/vmfs/volumes/FLOPPY\"}}}"

# script NAME LABEL CODE: a zip whose __main__.py logs "LABEL <argv[0]>"
# and exits with CODE, stored whole under NAME in the BLOB namespace tmp
# and signed on the floppy.
script() {
  local zip=$keys/$1
  /usr/bin/python3 - "$zip" "$2" "$3" "$pylog" <<'EOF'
import sys, zipfile
path, label, code, log = sys.argv[1:]
main = ("import sys\nwith open(%r, 'a') as f:\n    f.write(%r + ' ' + sys.argv[0] + '\\n')\nsys.exit(%s)\n"
        % (log, label, code))
with zipfile.ZipFile(path, "w") as z:
    z.writestr("__main__.py", main)
EOF
  gpg --homedir "$keys" --batch --yes --detach-sign -o "$floppy/$1.sig" "$zip"
  zolsim_ask "{\"op\":\"put_blob\",\"namespace\":\"tmp\",\"key\":\"$1\",\"hex\":\"$(od -An -v -tx1 "$zip" | tr -d ' \n')\"}"
}

# tasks JSON: the task list in both task-settings documents.
tasks() {
  zolsim_store /redfish/v1/systems/1/zrpevra/tasksettings/ "{\"TaskSettings\":$1}"
  zolsim_store /redfish/v1/systems/1/zrserversettings/tasksettings/ "{\"TaskSettings\":$1}"
}
task() { # TYPE ORDER PROGRAMNAME
  printf '{"Properties":{"BaselineSettings":{"Type":"%s","Order":%s,"ProgramName":"%s","SourceUri":"%s"},"TaskResults":{"TaskState":"Pending","MessageID":""}}}' "$1" "$2" "$3" "$floppy_url"
}
floppy_image() {
  /usr/bin/python3 -c 'import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
s.sendall(b"{\"op\": \"managers\"}\n")
print(json.loads(s.makefile().readline())["managers"]["managers"][0][0]["Image"] or "")' "$zolsim_dir/control.sock"
}
# The task states the program's namespace was written with, one run of
# writes per line.
written_states() {
  /usr/bin/python3 -c 'import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
s.sendall(b"{\"op\": \"journal\", \"events\": [\"task_states\"]}\n")
answer = json.loads(s.makefile().readline())
for e in answer["entries"]:
    if e["path"].lower().startswith("/redfish/v1/systems/1/zrpevra/tasksettings"):
        print(" ".join(e["states"]))' "$zolsim_dir/control.sock"
}

# ---- outside the QUESSA mode nothing runs ----
run_status -configure stage
expect 1 $'Configure Command, Mode is recognised as Online. Will not continue\n' "online"

# ---- tasks by Order, STORAGE's 16 a success ----
script biosActuatorZIP bios 0
script localStorageActuatorZIP storage 16
tasks "[$(task STORAGE 3 /tmp/localStorageActuatorZIP),$(task bios 1 /tmp/biosActuatorZIP),$(task bios 2 /tmp/biosActuatorZIP)]"
export QUESSA=1

# ---- staging: the floppy inserted, its files copied, ejected ----
run_status -configure stage
[ "$status" = 0 ] || fail "stage: status $status ($out)"
[ "$(ls "$signatures" | tr '\n' ' ')" = "biosActuatorZIP.sig localStorageActuatorZIP.sig signer.pub " ] || fail "stage: $(ls "$signatures")"
[ -z "$(floppy_image)" ] || fail "stage: the floppy is still inserted: $(floppy_image)"

zolsim_ask '{"op":"clear_journal"}'
run_status -configure options=BIOSLOCALSTORAGE
[ "$status" = 0 ] || fail "tasks: status $status ($out)"
expected="bios $staging/biosActuatorZIP
bios $staging/biosActuatorZIP
storage $staging/localStorageActuatorZIP"
[ "$(cat "$pylog")" = "$expected" ] || fail "python runs: $(cat "$pylog")"
states=$(written_states)
[ "$(head -n 1 <<<"$states")" = "Pending/ Running/ Pending/" ] || fail "first write: $states"
[ "$(tail -n 1 <<<"$states")" = "Activated/Success Activated/Success Activated/Success" ] || fail "last write: $states"
[ -z "$(find "$root/tmp" -name 'pevra-work-*')" ] || fail "a check left its keyring behind"

# ---- a namespace that would add arguments lists nothing ----
rm -f "$pylog"
tasks "[$(task bios 1 '/tmp --read/biosActuatorZIP')]"
zolsim_ask '{"op":"clear_journal"}'
run_status -configure options=bios
[ "$status" = 1 ] || fail "namespace: status $status ($out)"
grep -qx ScriptReadFromBlobFailed <<<"$out" || fail "namespace: output $out"
[ "$(tail -n 1 <<<"$(written_states)")" = "Failed/ScriptReadFromBlobFailed" ] || fail "namespace: $(written_states)"
blobs=$(/usr/bin/python3 -c 'import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
s.sendall(b"{\"op\": \"journal\", \"events\": [\"blob\"]}\n")
print(len([e for e in json.loads(s.makefile().readline())["entries"] if e.get("op") == "list"]))' "$zolsim_dir/control.sock")
[ "$blobs" = 0 ] || fail "namespace: $blobs BLOB listings"
[ ! -e "$pylog" ] || fail "namespace: the script ran"
