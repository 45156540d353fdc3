# Debian packages the build, the tests, the stand-ins and the benchmarks need
# (curl and unzip are two of the benchmarks' limits; btrfs-progs makes the
# btrfs a test of the service lock mounts). Sourced by scripts/test,
# scripts/bench, scripts/demo and scripts/fuzz.
PEVRA_PACKAGES=(
  cmake g++ make pkg-config
  qtbase5-dev libssl-dev libsqlite3-dev libjsoncpp-dev rapidjson-dev
  libminizip-dev zlib1g-dev libtss2-dev swtpm swtpm-tools
  libgtest-dev libgmock-dev
  python3 python3-cryptography
  rpm gnupg dpkg coreutils tar pciutils
  curl unzip
  btrfs-progs
)
# The fuzz build (scripts/fuzz) needs clang and its libFuzzer runtime as well.
PEVRA_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# pevra_install_missing WHO PACKAGE...: installs those not yet installed,
# saying so in one line that starts with WHO; silent when nothing is missing.
pevra_install_missing() {
  local who=$1 missing=() p
  shift
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "$who: installing ${missing[*]}"
  # sudo clears the environment, so the front-end setting goes through env.
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  local log
  log=$(mktemp)
  if ! { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
         "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
       </dev/null >"$log" 2>&1; then
    cat "$log"; rm -f "$log"
    echo "$who: could not install: ${missing[*]}" >&2
    return 1
  fi
  rm -f "$log"
}
