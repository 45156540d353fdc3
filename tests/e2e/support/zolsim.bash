# The simulated controller for the e2e scripts, on loopback, in the root
# that make_host_root made (sourced after hostroot.bash; fail() is the
# script's own).
#
#   start_zolsim STATE [--set field=value ...]
#       starts it with its state in STATE; sets $simpid and $port (its HTTPS
#       front end, also exported as the virtual NIC's service address)

start_zolsim() {
  local dir=$1
  shift
  # Compiled modules go to the build tree (beside bin/), out of the sources.
  env -u PYTHONDONTWRITEBYTECODE PYTHONPYCACHEPREFIX="$(dirname "$PEVRA_BIN")/../pycache" /usr/bin/python3 "$PEVRA_SOURCE_DIR/sim/zolsim" --root "$root" --state "$dir" "$@" \
    >"$dir/ready" 2>"$dir/stderr" &
  simpid=$!
  for _ in $(seq 200); do
    grep -q '^zolsim ready' "$dir/ready" 2>/dev/null && break
    sleep 0.05
  done
  grep -q '^zolsim ready' "$dir/ready" || fail "zolsim did not start: $(cat "$dir/stderr")"
  port=$(sed -n 's/.* https=\([0-9]*\).*/\1/p' "$dir/ready")
  export ZRV_VNIC_SERVICE_IP=127.0.0.1 ZRV_VNIC_SERVICE_PORT=$port
}
