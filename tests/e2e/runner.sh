#!/usr/bin/env bash
# The command runner as a user meets it, on the built program with the
# simulated controller (seventh generation, reached over the virtual NIC,
# the program's namespaces holding the shipped defaults): the credentials
# set with SET, typed at a terminal or refused; the update mode's verdict on
# STAGE; an unreachable data service; the recovery marker while the service
# runs; the mini image's operation mode; the server-settings STATUS with and
# without the installation set on a USB mount.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
make_host_root

fail() { echo "runner.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
log=$root/opt/pevra/tmp/pevra_1.log
run() {
  set +e
  out=$("$PEVRA_BIN" "$@")
  status=$?
  set -e
}
# run_on_terminal TYPED WORDS...: the program on a pseudo-terminal; TYPED
# (with a line feed) once the password prompt is up, or the terminal's end
# of input when TYPED is "EOF". Its terminal output in $out, status in $status.
run_on_terminal() {
  set +e
  out=$(/usr/bin/python3 - "$@" <<'PY'
import os, pty, select, sys, time
typed, words = sys.argv[1], sys.argv[2:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(os.environ["PEVRA_BIN"], [os.environ["PEVRA_BIN"]] + words)
out, sent, deadline = b"", False, time.time() + 60
while time.time() < deadline:
    if not sent and b"Provide Zol password for Zol username: " in out:
        os.write(fd, b"\x04" if typed == "EOF" else typed.encode() + b"\n")
        sent = True
    ready, _, _ = select.select([fd], [], [], 0.1)
    if ready:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
_, code = os.waitpid(pid, 0)
sys.stdout.write(out.decode(errors="replace").replace("\r", ""))
sys.exit(os.waitstatus_to_exitcode(code))
PY
)
  status=$?
  set -e
}

reachable_controller
settings_ns=$(/usr/bin/python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))))' \
  "$PEVRA_SOURCE_DIR/data/PEVRASettings_Vyr10.json")
cd "$root"

# The password typed at the terminal: asked once, never echoed; accepted,
# then refused once the controller knows another one; the terminal's end of
# input ends the wait.
saved="Successfully saved Zol credentials. Use the command pevra -clearzolcreds to clear stored Zol credentials."
prompt="Provide Zol password for Zol username: "
run_on_terminal s3cret -set zolUserName=admin
[ "$(printf '%s\n' "$out" | grep -c "^$prompt")" = 1 ] || fail "the prompt, once: $out"
<<<"$out" grep -qxF "$saved" || fail "accepted credentials: $out"
[[ "$out" != *s3cret* ]] || fail "the password was echoed: $out"
zolsim_ask '{"op":"security","users":{"admin":{"password":"other","privileges":255}}}'
run_on_terminal s3cret -set zolUserName=admin
<<<"$out" grep -qxF "Zol cannot be accessed with the username and password supplied." \
  || fail "refused credentials: $out"
zolsim_ask '{"op":"security","users":{"admin":{"password":"s3cret","privileges":255}}}'
start=$(date +%s)
run -set zolUserName=admin </dev/null
[ $(($(date +%s) - start)) -lt 30 ] || fail "a closed standard input kept the prompt waiting"
run_on_terminal EOF -set zolUserName=admin
[ $(($(date +%s) - start)) -lt 60 ] || fail "the terminal's end of input kept the prompt waiting"
run -set zolusername=admin zolpassword=s3cret -installer
grep -q 'Detected Installer parameter, truncating it to -set zolusername=admin zolpassword=<\*\*\*\*\*\*\*\*>$' "$log" \
  || fail "the installer entry is not masked"
run -set zolusername=admin zolpassword=s3cret
[ "$out" = "$saved" ] || fail "SET with both credentials: $out"
! grep -rqa s3cret "$root" || fail "the password reached $(grep -rla s3cret "$root")"

# Nothing queued and no baseline: STAGE is refused before any executor.
nothing="No action needed, firmware deployment request and Zol task queue both are empty."
: >"$log"
run -stage
[ "$status" = 1 ] && [ "$out" = "$nothing" ] || fail "-stage with nothing queued: $status $(printf %q "$out")"
grep -q ":: $nothing$" "$log" || fail "the refusal is not logged"
! grep -q 'Object creation' "$log" || fail "an executor was built for a refused STAGE"

# A baseline waiting: STAGE goes on to its executor.
zolsim_store /redfish/v1/systems/1/zrpevra/Settings/ "${settings_ns/\"UriBaseline\": \"None\"/\"UriBaseline\": \"https://127.0.0.1:1/b.iso\"}"
: >"$log"
run -stage
grep -q 'Object creation successfull, executing the command 3$' "$log" || fail "no STAGE executor for a waiting baseline"
zolsim_store /redfish/v1/systems/1/zrpevra/Settings/ "$settings_ns"
run -set zolusername=admin zolpassword=s3cret

# An unreachable data service: one log line. The runner prints nothing of
# its own; the namespace read that failed gives the one
# diagnosis of the run.
diagnosis="Zol has been configured in one of the high security modes. PEVRA application uses virtual NIC (VNIC) to \
communicate with Zol. Virtual NIC requires app account or Zol credentials to communicate to Zol. Use pevra appaccount \
create -u <username> -p <password> to create app account. Use pevra -set zolusername=<username> \
zolpassword=<password> to set the Zol credentials. If Zol is in CAC mode, then use pevra -addcertificate \
<path_to_certificate_file> to set the certificate details"
zolsim_ask '{"op":"fault","kind":"dataservice_status","status":500,"method":"GET","path":"/redfish/v1/systems/1/zrpevra/","count":-1}'
: >"$log"
run -status
[ "$status" = 1 ] && [ "$out" = "$diagnosis" ] || fail "-status without the data service: $status [$out]"
grep -q ':: Command 2 execution will not proceed as NORVA is not accessible.$' "$log" || fail "no reachability entry"
: >"$log"
run -status -installer
run -set zolusername=a zolpassword=b
! grep -q 'not proceed as NORVA is not accessible' "$log" || fail "the installer or SET with credentials was checked"
zolsim_ask '{"op":"clear_faults"}'
run -set zolusername=admin zolpassword=s3cret

# The recovery marker while the service runs: the command waits for it.
mkdir -p "$root/usr/local/pevra" "$root/sim/ps"
touch "$root/usr/local/pevra/pevra_recovery.dat"
echo '[{"pid": 4242, "args": "/opt/pevra/bin/pevra /svc", "user": "root", "comm": "pevra"}]' \
  >"$root/sim/ps/processes.json"
: >"$log"
run -status
[ "$status" = 1 ] && [ "$out" = "PEVRA initialization is in progress, please retry the command later." ] \
  || fail "-status with the recovery marker: $status [$out]"
! grep -q 'initialization is in progress' "$log" || fail "the in-progress message was logged"
echo '[]' >"$root/sim/ps/processes.json"
: >"$log"
run -status
grep -q 'In CZRTOOLSApplication::recoverInitialisation()' "$log" || fail "no recovery without the service"
rm -f "$root/usr/local/pevra/pevra_recovery.dat"

# The mini image leaves the operation mode offline, except after DEREGISTER.
operation_mode() { /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["OperationMode"])' "$vital/CPEVRASettingsData.json"; }
MINISOQUESSA=1 "$PEVRA_BIN" -status >/dev/null || true
[ "$(operation_mode)" = Offline ] || fail "mini image -status: OperationMode $(operation_mode)"
/usr/bin/python3 -c 'import json, sys
p = sys.argv[1]; d = json.load(open(p)); d["OperationMode"] = "Online"; json.dump(d, open(p, "w"))' \
  "$vital/CPEVRASettingsData.json"
# Without the program's namespace on the controller DEREGISTER removes no
# provider, and so keeps the local records, where the mode can be seen.
zolsim_ask '{"op":"dataservice_drop","path":"/redfish/v1/systems/1/zrpevra/"}'
MINISOQUESSA=1 "$PEVRA_BIN" -deregister >/dev/null || true
[ "$(operation_mode)" = Online ] || fail "mini image -deregister: OperationMode $(operation_mode)"
zolsim_store /redfish/v1/systems/1/zrpevra/ "$PEVRA_SOURCE_DIR/data/PEVRA_Vyr10.json"

# STATUS serversettings outside production: the two lines of the USB
# installation set, printed whole.
zolsim_ask '{"op":"security_service","state":"HighSecurity"}'
mkdir -p "$root/media/usb0" "$root/sim/mount"
touch "$root/media/usb0/installset.json"
printf '[{"source": "/dev/disk/by-path/pci-usb-0:1", "target": "%s", "options": [], "copied": []}]\n' \
  "$root/media/usb0" >"$root/sim/mount/table.json"
dots() { printf '%.0s.' $(seq "$1"); }
run -status serversettings
[ "$status" = 0 ] || fail "-status serversettings: exit $status"
[ "$out" = "Task Status$(dots 29): Bios:NA; LocalStorage:NA; Deploy:Pending
Zol Security Mode$(dots 23): High Security$(printf '%27s' '')" ] || fail "with the installation set: [$out]"
rm "$root/media/usb0/installset.json"
run -status serversettings
[ "$status" = 0 ] && [ "$out" = "Task Status$(dots 29): Bios:NA; LocalStorage:NA; Deploy:Uninitialized
Zol Security Mode$(dots 23): High Security$(printf '%27s' '')" ] || fail "without the installation set: [$out]"
! grep -q 'Task Status' "$log" || fail "the status lines were logged"
exit 0
