#!/usr/bin/env bash
# The controller access commands as a user meets them, on the built program
# with the simulated controller and a software TPM running: the app account
# created, found again, reactivated after it expired, refused, deleted; the
# older controllers and a virtual NIC that does not answer; ADDCERTIFICATE's
# refusals and prompts; the two clear commands. No typed password reaches
# the console, a log or a file.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
make_host_root

# A failure shows the end of the program's newest log too: the reason a
# command gives is often only there.
fail() {
  echo "accesscommands.sh: $*" >&2
  local log
  log=$(ls -t "$root"/opt/pevra/tmp/pevra_*.log 2>/dev/null | head -1)
  [ -z "$log" ] || { echo "--- the end of $log" >&2; tail -n 30 "$log" >&2; }
  exit 1
}
vital=$root/opt/pevra/vital
marker=$root/opt/pevra/tmp/appAccExpiryStatus.log
state=$(mktemp -d)
simpid=
tpmpid=
trap 'for p in $simpid $tpmpid; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
      rm -rf "$root" "$state"' EXIT
password=my-pass
export PYTHONDONTWRITEBYTECODE=1

# ---- the simulated controller, the TPM, the app-token store ----------------

start_sim() { # zolsim field=value...
  if [ -n "$simpid" ]; then kill "$simpid"; wait "$simpid" 2>/dev/null || true; fi
  rm -rf "$state/sim"; mkdir -p "$state/sim"
  local sets=()
  for s in "$@"; do sets+=(--set "$s"); done
  # Two device nodes: the client holds one channel while a direct query
  # opens another, as the driver allows.
  start_zolsim "$state/sim" --nodes 0,1 "${sets[@]}"
  export ZRV_VNIC_DEFAULT_ADDRESS=127.0.0.1:$port
  ask "{\"op\":\"security\",\"users\":{\"admin\":{\"password\":\"$password\"}}}" >/dev/null
}

# namespaces: the program's namespaces on the controller, holding the
# shipped defaults (a command's run pulls them first).
namespaces() {
  zolsim_store /redfish/v1/systems/1/zrpevra/ "$PEVRA_SOURCE_DIR/data/PEVRA_Vyr10.json"
  zolsim_store /redfish/v1/systems/1/zrpevra/Settings/ "$PEVRA_SOURCE_DIR/data/PEVRASettings_Vyr10.json"
}

# ask JSON: one control operation, its answer on standard output.
ask() {
  /usr/bin/python3 -c 'import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(sys.argv[2].encode() + b"\n")
answer = s.makefile().readline()
if not json.loads(answer).get("ok"):
    sys.exit("control refused: " + answer)
print(answer, end="")' "$state/sim/control.sock" "$1"
}

# posts PATH-PART: the bodies of the POSTs whose target holds the text.
posts() {
  ask '{"op":"journal","events":["redfish_request"]}' | /usr/bin/python3 -c 'import json, sys
for e in json.load(sys.stdin)["entries"]:
    if e.get("method") == "POST" and sys.argv[1] in e.get("target", ""):
        print(e["target"], e.get("body", ""))' "$1"
}

listing() { cp "$PEVRA_SOURCE_DIR/sim/fixtures/lspci/$1.txt" "$root/sim/lspci/listing"; }

# The software TPM on a socket of its own in the test's directory (the
# stack's swtpm interface finds its control channel at the path plus
# ".ctrl"): no port that another test could take between choosing and
# binding it.
mkdir -p "$state/tpm"
swtpm socket --tpm2 --tpmstate dir="$state/tpm" --server type=unixio,path="$state/tpm.sock" \
  --ctrl type=unixio,path="$state/tpm.sock.ctrl" --flags not-need-init,startup-clear \
  >"$state/swtpm.out" 2>&1 &
tpmpid=$!
# Ready once both sockets answer; a swtpm that ended, or one still not there
# after a minute, stops the test here with what swtpm said.
/usr/bin/python3 - "$state/tpm.sock" "$tpmpid" <<'EOF' || fail "swtpm did not start: $(cat "$state/swtpm.out")"
import os, socket, sys, time
path, pid = sys.argv[1], int(sys.argv[2])
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    try:
        os.kill(pid, 0)
    except OSError:
        sys.exit(1)
    ready = 0
    for name in (path, path + ".ctrl"):
        s = socket.socket(socket.AF_UNIX)
        try:
            s.connect(name)
            ready += 1
        except OSError:
            pass
        finally:
            s.close()
    if ready == 2:
        sys.exit(0)
    time.sleep(0.02)
sys.exit(1)
EOF
export PEVRA_TPM_TCTI="swtpm:path=$state/tpm.sock"

# The store's file must exist; its key is bound to the system UUID of the
# SMBIOS table.
: >"$vital/AppToken.dat"
# The keys that encrypt stored secrets come from the root's random source.
mkdir -p "$root/dev" && ln -s /dev/urandom "$root/dev/urandom"
/usr/bin/python3 - "$root" <<'EOF'
import os, sys
fields = bytearray(23)
fields[4:20] = bytes(range(0x10, 0x20))
table = bytes([1, 4 + len(fields), 0, 1]) + fields + b"\0\0" + bytes([127, 4, 0xFF, 0xFE]) + b"\0\0"
entry = bytearray(31)
entry[0:4] = b"_SM_"; entry[5] = 31; entry[6] = 2; entry[7] = 8
entry[16:21] = b"_DMI_"
entry[22] = len(table) & 0xFF; entry[23] = len(table) >> 8
entry[26] = 0x0F; entry[30] = 0x28
entry[21] = (0x100 - sum(entry[16:31]) % 256) % 256
entry[4] = (0x100 - sum(entry) % 256) % 256
path = sys.argv[1] + "/vmfs/devices/char/mem"
os.makedirs(path, exist_ok=True)
with open(path + "/smbios", "wb") as f:
    f.write(bytes(entry) + table)
EOF

# run WORDS...: the program's standard output in $out, its status in $status.
run() {
  set +e
  out=$("$PEVRA_BIN" "$@" </dev/null)
  status=$?
  set -e
}
# From a here-string, not a pipe: grep -q leaves at its first match, and a
# writer still writing would then fail the pipeline under pipefail.
has_line() { grep -qxF "$1" <<<"$out"; }
expect() { # status line description
  [ "$status" = "$1" ] || fail "$3: status $status, expected $1 (output: $out)"
  has_line "$2" || fail "$3: no line [$2] in: $out"
}

created="App account successfully created in Zol and stored in TPM. Use the command pevra appaccount delete to delete the app account from TPM"
host_app_id=cb23e38c-431e-4d06-b0b5-e718bb3206f8
accounts_uri=/redfish/v1/AccountService/Oem/Zrv/AppAccounts/

# ---- a generation-7 controller: the app account --------------------------

listing generation7
start_sim generation=7

run appaccount create -u admin -p "$password"
expect 0 "$created" "create"
[ "$(posts "$accounts_uri")" = "$accounts_uri {\"HostAppName\":\"Pevra\",\"HostAppId\":\"$host_app_id\"}" ] \
  || fail "the create POST: $(posts "$accounts_uri")"
[ "$(ask '{"op":"app_accounts"}' | grep -o '"active": true' | wc -l)" = 1 ] || fail "no active account"

ask '{"op":"clear_journal"}' >/dev/null
run appaccount create -u admin -p "$password"
expect 0 "App account already exists" "create again"
[ -z "$(posts "$accounts_uri")" ] || fail "a second create POSTed: $(posts "$accounts_uri")"

# Expired: the app-token login leaves the marker, the create reactivates.
ask '{"op":"app_account","id":1,"active":false}' >/dev/null
ask '{"op":"clear_journal"}' >/dev/null
run appaccount create -u admin -p "$password"
expect 0 "$created" "create while expired"
grep -q "^${accounts_uri}1/Actions/ZrvZolAppAccount.RecreateAccount/ " <<<"$(posts "Actions/ZrvZolAppAccount.RecreateAccount/")" \
  || fail "no recreate POST: $(posts Actions)"
[ ! -e "$marker" ] || fail "the marker stayed after the reactivation"

# The marker refuses the delete; only the login or the create removes it.
: >"$marker"
run appaccount delete
expect 1 "App account is expired in Zol. Deletion of expired app account is not supported. Please Use pevra appaccount create -u <username> -p <password> to reactivate app account" "delete while expired"
rm -f "$marker"

run appaccount delete
expect 0 "App account has been deleted Successfully" "delete"
[ "$(ask '{"op":"app_accounts"}')" = '{"accounts": [], "ok": true}' ] || fail "the account stayed: $(ask '{"op":"app_accounts"}')"
run appaccount delete
expect 0 "App account does not exist" "delete without an account"

# A password holding "-p" is a value; the controller refuses a wrong one.
run appaccount create -u admin -p wrong-pass
expect 1 "Failed to create the app account" "create with a wrong password"
run appaccount create -u admin
[ "$status" = 1 ] || fail "create without -p: status $status"
run appaccount delete now
expect 1 "Command or parameter(s) is invalid or out-of-range. Use pevra /help to get available commands and syntax." \
  "delete with a word"

# The type from the service root, when the PCI listing names no controller.
listing nocontroller
export PEVRA_ZOL_PCI_PATTERN=14e4:1657
ask '{"op":"set","prodgen":"Zol7"}' >/dev/null
run appaccount create -u admin -p "$password"
expect 0 "$created" "create on a controller found through its service root"

# No virtual NIC: nothing answers at the service address.
closed=$(/usr/bin/python3 -c 'import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
ZRV_VNIC_SERVICE_PORT=$closed ZRV_VNIC_DEFAULT_ADDRESS=127.0.0.1:$closed run appaccount delete
expect 1 "Unable to access Zol using virtual NIC. Please ensure virtual NIC is enabled in Zol. Ensure that virtual NIC in the host OS is configured properly. Refer to documentation for more information." \
  "delete without a virtual NIC"

# A generation-7 controller has no firmware text: ADDCERTIFICATE ends with
# only a log entry.
# The run reaches the program's namespaces first, with credentials stored.
mkdir -p "$root/certs"
echo cert >"$root/certs/cert.pem"
namespaces
run -set zolusername=admin zolpassword="$password"
expect 0 "Successfully saved Zol credentials. Use the command pevra -clearzolcreds to clear stored Zol credentials." \
  "credentials for ADDCERTIFICATE"
run -addcertificate "$root/certs/cert.pem"
[ "$status" = 1 ] && [ -z "$out" ] || fail "ADDCERTIFICATE on generation 7: status $status, output [$out]"
grep -q 'Failed to get Zol version' "$root/opt/pevra/tmp/pevra_1.log" || fail "no version failure in the log"

# ---- older controllers ---------------------------------------------------------

listing oldgeneration
export PEVRA_ZOL_PCI_PATTERN=1f7e:00e4
start_sim generation=5 firmware_major=1 firmware_minor=50
namespaces
run appaccount create -u admin -p "$password"
expect 1 "App account is supported only on Vyr12 servers with Zol7" "create on generation 5"
run appaccount delete
expect 1 "App account is supported only on Vyr12 servers with Zol7" "delete on generation 5"

unsupported="Adding certificates is supported only for Zol 5 with version greater than or equal to 2.10"
run -addcertificate "$root/certs/cert.pem"
expect 1 "$unsupported" "ADDCERTIFICATE at 1.50"
! has_line "Enter private key path :" || fail "a prompt on an unsupported controller: $out"

ask '{"op":"set","generation":4,"firmware_major":2,"firmware_minor":30}' >/dev/null
run -addcertificate "$root/certs/cert.pem"
expect 1 "$unsupported" "ADDCERTIFICATE on generation 4"

# At 2.10 the prompts come; a key file that is not there ends them.
ask '{"op":"set","generation":5,"firmware_major":2,"firmware_minor":10}' >/dev/null
set +e
out=$(printf 'key.pem\nYes please\n Kp-42 \n' | "$PEVRA_BIN" -addcertificate "$root/certs/cert.pem")
status=$?
set -e
expect 1 "The file key.pem is not present in the provided location" "ADDCERTIFICATE without the key file"
has_line "Enter private key path :" || fail "no key prompt: $out"
! has_line "Does private key has an associated password(yes/no) :" || fail "a further prompt: $out"

# A client certificate the controller does not trust is refused and nothing
# is stored; one it trusts is taken and stored. Outside production mode the
# channel answers nothing before a login, and with no credentials stored
# (as on a controller that takes certificates only) the certificate is all
# the program has to get in: ADDCERTIFICATE runs without access first.
# (In production mode the program needs no credentials: CLEARZOLCREDS
# reaches the controller without them.)
run -clearzolcreds
expect 0 "Removed Zol credentials from database." "credentials cleared before the certificate"
ask '{"op":"set","security_state":4}' >/dev/null
certificate() { # NAME TRUSTED: a client certificate and its key, copied into the root
  local answer
  answer=$(ask "{\"op\":\"client_cert\",\"name\":\"$1\",\"trusted\":$2}")
  cert=$root/certs/$1.crt key=$root/certs/$1.key
  cp "$(printf '%s' "$answer" | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["certificate"])')" "$cert"
  cp "$(printf '%s' "$answer" | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["key"])')" "$key"
}
add_certificate() { # answers...
  set +e
  out=$(printf '%s\n' "$@" | "$PEVRA_BIN" -addcertificate "$cert")
  status=$?
  set -e
}
certificate stranger false
add_certificate "$key" no
expect 1 "Zol connection was unsuccessful. Try again or verify Zol is in CAC mode and that this certificate has been imported" \
  "ADDCERTIFICATE refused"
! grep -q "stranger" "$vital/CPEVRAZolDetails.json" || fail "a refused certificate was stored"
certificate host true
# The key kept under a password, typed with blanks around it.
/usr/bin/python3 - "$key" "$root/certs/host-locked.key" <<'PY'
import sys
from cryptography.hazmat.primitives import serialization
key = serialization.load_pem_private_key(open(sys.argv[1], "rb").read(), password=None)
locked = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                           serialization.BestAvailableEncryption(b"Kp-42"))
open(sys.argv[2], "wb").write(locked)
PY
key=$root/certs/host-locked.key
add_certificate "$key" "Yes please" " Kp-42 "
expect 0 "Successfully connected to Zol. Use the command pevra -clearcertificate to clear stored Zol certificate." \
  "ADDCERTIFICATE"
grep -qF "\"certificatepath\":\"$cert\"" "$vital/CPEVRAZolDetails.json" \
  && grep -qF "\"privatekeypath\":\"$key\"" "$vital/CPEVRAZolDetails.json" \
  || fail "the certificate was not stored: $(cat "$vital/CPEVRAZolDetails.json")"

# ---- the clear commands ----------------------------------------------------------

# Back in production mode, where the program reaches the controller with
# whatever the record holds, or without a record.
ask '{"op":"set","security_state":3}' >/dev/null

printf '{"RequestStatus":"installing"}' >"$vital/CPEVRASettingsData.json"
run -clearzolcreds
expect 1 "Current deploy status is installing. Zol credentials cannot be cleared in this state" "clear while installing"
run -clearcertificate
expect 1 "Current deploy status is installing. Zol certificates cannot be cleared in this state" \
  "clear certificate while installing"
printf '{"RequestStatus":"Idle"}' >"$vital/CPEVRASettingsData.json"
# Every start writes a default record when none is there: a record that
# can be neither read nor written stands for none.
rm -f "$vital/CPEVRAZolDetails.json"
mkdir "$vital/CPEVRAZolDetails.json"
run -clearzolcreds
expect 1 "Unable to remove Zol credentials from database." "clear without a record"
run -clearcertificate
expect 1 "Unable to remove Zol certificate details from database." "clear certificate without a record"
rmdir "$vital/CPEVRAZolDetails.json"
printf '{"zolname":"localzol","username":"admin","password":"00ff","certificatepath":"/c.pem","privatekeypath":"/k.pem","privatekeypassword":"00ee"}' \
  >"$vital/CPEVRAZolDetails.json"
run -clearzolcreds
expect 0 "Removed Zol credentials from database." "clear"
grep -q '"username":""' "$vital/CPEVRAZolDetails.json" || fail "the user name stayed: $(cat "$vital/CPEVRAZolDetails.json")"
run -clearcertificate
expect 0 "Removed Zol certificate details from database." "clear certificate"
grep -q '"certificatepath":""' "$vital/CPEVRAZolDetails.json" || fail "the path stayed"

# ---- no typed password anywhere -------------------------------------------------

# (The simulated controller's own journal, outside the root, keeps the
# logins it received.)
for secret in "$password" wrong-pass Kp-42; do
  if grep -rlF -- "$secret" "$root"; then
    fail "$secret found in the files above"
  fi
done
echo "accesscommands.sh: passed"
