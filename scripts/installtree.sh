# Sourced by the e2e tests' roots and by scripts/demo: the agent's tree put
# into a temporary root exactly as it is put onto a host, by cmake --install.
#
#   pevra_install_tree BUILD ROOT   installs the build folder BUILD into ROOT
#                                   (ROOT/opt/pevra/bin/pevra, its data, ...);
#                                   quiet unless it fails
pevra_install_tree() {
  local build=$1 root=$2 log
  if [ ! -f "$build/cmake_install.cmake" ]; then
    echo "pevra_install_tree: $build is no configured build folder" >&2
    return 1
  fi
  if ! log=$(DESTDIR=$root cmake --install "$build" --prefix /opt/pevra 2>&1); then
    printf '%s\n' "$log" >&2
    echo "pevra_install_tree: cmake --install $build failed" >&2
    return 1
  fi
}
