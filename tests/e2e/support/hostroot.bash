# A temporary root for the built program, sourced by the e2e scripts: the
# agent installed into it (cmake --install of $PEVRA_BUILD_DIR), the
# host-tool stand-ins first on PATH, a host whose PCI listing shows a
# controller of a supported generation, and esxcli reporting the given host
# version (7.0.3 unless told).
#
#   make_host_root [version]     sets $root (removed on exit), exports PEVRA_ROOT
#                                and PEVRA_BIN, the installed $root/opt/pevra/bin/pevra

. "$PEVRA_SOURCE_DIR/scripts/installtree.sh"

make_host_root() {
  local version=${1:-7.0.3}
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  pevra_install_tree "$PEVRA_BUILD_DIR" "$root" || exit 1
  mkdir -p "$root/sim/lspci" "$root/sim/esxcli" "$root/tmp"
  cp "$PEVRA_SOURCE_DIR/sim/fixtures/lspci/newgeneration.txt" "$root/sim/lspci/listing"
  sed "s/\"Version\": \"7.0.3\"/\"Version\": \"$version\"/" \
    "$PEVRA_SOURCE_DIR/sim/fixtures/esxcli/esxi-7.0.3.json" >"$root/sim/esxcli/state.json"
  export PEVRA_ROOT=$root
  export PEVRA_BIN=$root/opt/pevra/bin/pevra
  export PATH=$PEVRA_SOURCE_DIR/sim/bin:$PATH
}
