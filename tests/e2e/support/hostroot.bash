# A temporary root for the built program, sourced by the e2e scripts: the
# host-tool stand-ins first on PATH, a host whose PCI listing shows a
# controller of a supported generation, and esxcli reporting the given host
# version (7.0.3 unless told).
#
#   make_host_root [version]     sets $root (removed on exit) and exports PEVRA_ROOT

make_host_root() {
  local version=${1:-7.0.3}
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root/opt/pevra/tmp" "$root/opt/pevra/vital" "$root/sim/lspci" "$root/sim/esxcli" "$root/tmp"
  cp "$PEVRA_SOURCE_DIR/sim/fixtures/lspci/newgeneration.txt" "$root/sim/lspci/listing"
  sed "s/\"Version\": \"7.0.3\"/\"Version\": \"$version\"/" \
    "$PEVRA_SOURCE_DIR/sim/fixtures/esxcli/esxi-7.0.3.json" >"$root/sim/esxcli/state.json"
  export PEVRA_ROOT=$root
  export PATH=$PEVRA_SOURCE_DIR/sim/bin:$PATH
}
