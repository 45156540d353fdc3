# Debian packages the build, the tests and the stand-ins need. Sourced by
# scripts/test and scripts/demo.
PEVRA_PACKAGES=(
  cmake g++ make pkg-config
  qtbase5-dev libssl-dev libsqlite3-dev libjsoncpp-dev rapidjson-dev
  libminizip-dev zlib1g-dev libtss2-dev swtpm swtpm-tools
  libgtest-dev libgmock-dev
  python3 python3-cryptography
  rpm gnupg dpkg coreutils tar pciutils
)

pevra_install_missing() {
  local missing=() p
  for p in "${PEVRA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  local log
  log=$(mktemp)
  if ! { $sudo apt-get update -qq && \
         DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
       </dev/null >"$log" 2>&1; then
    cat "$log"; rm -f "$log"
    echo "could not install: ${missing[*]}" >&2
    return 1
  fi
  rm -f "$log"
}
