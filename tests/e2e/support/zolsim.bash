# The simulated controller for the e2e scripts, on loopback, in the root
# that make_host_root made (sourced after hostroot.bash; fail() is the
# script's own).
#
#   start_zolsim STATE [zolsim options]
#                                  starts it with its state in STATE; sets
#                                  $simpid and $port (its HTTPS front end, also
#                                  exported as the virtual NIC's service address)
#   zolsim_ask JSON                one control operation; fails unless answered ok
#   zolsim_store PATH FILE|JSON    a data-service document (a file is compacted first)
#   zolsim_store_over PATH DEFAULTS FILE
#                                  the document of DEFAULTS with the members of FILE over it
#   plant_records SETTINGS PEVRA   the members of two JSON files over the
#                                  program's Settings and root records: the
#                                  local records (in $vital) keep their other
#                                  members, the controller's copies the shipped
#                                  defaults (each run pulls those first)
#   reachable_controller           a seventh-generation controller on the
#                                  virtual NIC, the program's namespaces holding
#                                  the shipped defaults, and the credentials
#                                  admin / s3cret stored by SET; its state in
#                                  $state (made here when empty), and on exit it
#                                  is stopped and $root and $state removed
#   zolsim_media_patches           the virtual-media PATCH bodies since the
#                                  journal was cleared, blank-separated

start_zolsim() {
  zolsim_dir=$1
  shift
  # Compiled modules go to the build tree (beside bin/), out of the sources.
  env -u PYTHONDONTWRITEBYTECODE PYTHONPYCACHEPREFIX="$PEVRA_BUILD_DIR/pycache" /usr/bin/python3 "$PEVRA_SOURCE_DIR/sim/zolsim" --root "$root" --state "$zolsim_dir" "$@" \
    >"$zolsim_dir/ready" 2>"$zolsim_dir/stderr" &
  simpid=$!
  # A bound only a hang reaches (a loaded machine starts Python slowly); a
  # simulator that ended stops the wait at once.
  for _ in $(seq 1200); do
    grep -q '^zolsim ready' "$zolsim_dir/ready" 2>/dev/null && break
    kill -0 "$simpid" 2>/dev/null || break
    sleep 0.05
  done
  grep -q '^zolsim ready' "$zolsim_dir/ready" || { echo "zolsim did not start: $(cat "$zolsim_dir/stderr")" >&2; exit 1; }
  port=$(sed -n 's/.* https=\([0-9]*\).*/\1/p' "$zolsim_dir/ready")
  export ZRV_VNIC_SERVICE_IP=127.0.0.1 ZRV_VNIC_SERVICE_PORT=$port
}

zolsim_ask() {
  /usr/bin/python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(sys.argv[2].encode() + b"\n")
answer = s.makefile().readline()
sys.exit(0 if "\"ok\": true" in answer else "zolsim: " + answer)' "$zolsim_dir/control.sock" "$1"
}

zolsim_store() {
  local body=$2
  [ -f "$body" ] && body=$(/usr/bin/python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))))' "$body")
  zolsim_ask "{\"op\":\"dataservice_store\",\"path\":\"$1\",\"body\":$body}"
}

zolsim_store_over() {
  zolsim_store "$1" "$(/usr/bin/python3 -c 'import json, sys
d = json.load(open(sys.argv[1])); d.update(json.load(open(sys.argv[2]))); print(json.dumps(d))' "$2" "$3")"
}

plant_records() {
  /usr/bin/python3 -c 'import json, sys
for record, member in zip(sys.argv[1::2], sys.argv[2::2]):
    try:
        r = json.load(open(record))
    except (OSError, ValueError):
        r = {}
    r.update(json.load(open(member)))
    json.dump(r, open(record, "w"))' "$vital/CPEVRASettingsData.json" "$1" "$vital/CPEVRAData.json" "$2"
  zolsim_store_over /redfish/v1/systems/1/zrpevra/Settings/ "$PEVRA_SOURCE_DIR/data/PEVRASettings_Vyr10.json" "$1"
  zolsim_store_over /redfish/v1/systems/1/zrpevra/ "$PEVRA_SOURCE_DIR/data/PEVRA_Vyr10.json" "$2"
}

reachable_controller() {
  [ -n "${state:-}" ] || state=$(mktemp -d)
  trap 'kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true; rm -rf "$root" "$state"' EXIT
  cp "$PEVRA_SOURCE_DIR/sim/fixtures/lspci/generation7.txt" "$root/sim/lspci/listing"
  # The key store draws its keys from the root's random device.
  mkdir -p "$root/dev" && ln -sf /dev/urandom "$root/dev/urandom"
  start_zolsim "$state" --set generation=7 --set security_state=3
  # Reached through the default service address, as a host without the
  # interface record finds it.
  unset ZRV_VNIC_SERVICE_IP ZRV_VNIC_SERVICE_PORT
  export ZRV_VNIC_DEFAULT_ADDRESS=127.0.0.1:$port
  zolsim_ask '{"op":"security","users":{"admin":{"password":"s3cret","privileges":255}}}'
  zolsim_store /redfish/v1/systems/1/zrpevra/ "$PEVRA_SOURCE_DIR/data/PEVRA_Vyr10.json"
  zolsim_store /redfish/v1/systems/1/zrpevra/Settings/ "$PEVRA_SOURCE_DIR/data/PEVRASettings_Vyr10.json"
  "$PEVRA_BIN" -set zolusername=admin zolpassword=s3cret >/dev/null || true
}

# zolsim_media_patches: the bodies of the virtual-media PATCHes since the
# journal was last cleared, compact with sorted keys, blank-separated.
zolsim_media_patches() {
  /usr/bin/python3 -c 'import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(b"{\"op\":\"journal\",\"events\":[\"https_request\"]}\n")
a = json.loads(s.makefile().readline())
print(" ".join(json.dumps(json.loads(e["body"]), sort_keys=True, separators=(",", ":"))
               for e in a["entries"] if e["method"] == "PATCH" and "VirtualMedia" in e["target"]))' "$zolsim_dir/control.sock"
}

# zolsim_member PATH MEMBER: one member of the document the data service
# keeps at PATH, as JSON (null when absent); MEMBER may name a field of a
# member, dotted ("RebootOptions.DelaySeconds").
zolsim_member() {
  /usr/bin/python3 -c 'import json, socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
s.sendall(json.dumps({"op": "dataservice_read", "path": sys.argv[2]}).encode() + b"\n")
value = json.loads(s.makefile().readline())["body"]
for name in sys.argv[3].split("."):
    value = (value or {}).get(name)
print(json.dumps(value))' "$zolsim_dir/control.sock" "$1" "$2"
}
