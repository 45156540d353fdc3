#!/usr/bin/env bash
# IMPORTCONFIGFROMROVAN and IMPORTKEYS on the built program with the
# simulated controller: the self-update state the image import waits for,
# the settings file it takes from the baseline image (and the eject after
# it), a refused value's rule text on the console, and the import of
# generated package-signing keys (a private gpg home and rpm database).
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/records.bash"
make_host_root
reachable_controller

fail() { echo "imagesandkeys.sh: $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
logs() { cat "$root"/opt/pevra/tmp/pevra_*.log; }
# The high-security notice is the runner's, not the command's.
own() { grep -v '^Zol has been configured in one of the high security modes' <<<"$out" || true; }

# ---- IMPORTCONFIGFROMROVAN ----
url='https://u:pw@h/sp.iso'
package=$root/media/sp/packages
for build in 9 10; do
  mkdir -p "$package/zrpevra-1.0.1-$build.linux.x86_64_conf"
done
printf '[<SAVELOGS>]\nfalse\n' >"$package/zrpevra-1.0.1-9.linux.x86_64_conf/pevra_cfg.dat"
printf '[<SAVELOGS>]\ntrue\n' >"$package/zrpevra-1.0.1-10.linux.x86_64_conf/pevra_cfg.dat"
zolsim_ask "{\"op\":\"virtual_media_images\",\"images\":{\"$url\":{\"fixture\":\"$root/media/sp\",\"host_mount\":\"/vmfs/volumes/sp\"}}}"

records CPEVRAData "r.update(IsSelfUpdate=False)"
records CPEVRASettingsData "r.update(RequestStatus='Idle', SaveLogs=False, UriBaseline='$url')"
zolsim_ask '{"op":"clear_journal"}'
run_status -importconfigfromrovan
[ "$status" = 1 ] || fail "idle: status $status ($out)"
[ -z "$(own)" ] || fail "idle: printed [$out]"
grep -q 'Current deploy status is Idle. ImportConfig command is not allowed' <<<"$(logs)" || fail "idle: no refusal logged"
[ -z "$(zolsim_media_patches)" ] || fail "idle: virtual-media requests [$(zolsim_media_patches)]"

# The self-update installing is under way in the service (the host's
# process listing shows it), so the run's recovery leaves it alone.
list_live_service
records CPEVRAData "r.update(IsSelfUpdate=True)"
records CPEVRASettingsData "r.update(RequestStatus='installing')"
zolsim_ask '{"op":"clear_journal"}'
run_status -importconfigfromrovan
[ "$status" = 0 ] || fail "import: status $status ($out)"
[ "$(value CPEVRASettingsData "r['SaveLogs']")" = true ] || fail "import: the -10 file's SAVELOGS was not stored"
[ "$(zolsim_media_patches)" = "{\"Image\":\"$url\",\"Oem\":{\"Zrv\":{\"BootOnNextServerReset\":false}}} {\"Image\":null}" ] ||
  fail "import: slot PATCHes [$(zolsim_media_patches)]"
! grep -q 'pw@' <<<"$(logs)" || fail "import: the baseline's password reached the log"

# A value the SET rules refuse: its rule text reaches the console, nothing
# is applied, the image is still ejected.
printf '[<POLLINGINTERVALINMINUTES>]\n1\n' >"$package/zrpevra-1.0.1-10.linux.x86_64_conf/pevra_cfg.dat"
zolsim_ask '{"op":"clear_journal"}'
run_status -importconfigfromrovan
[ "$status" = 0 ] || fail "refused value: status $status ($out)"
[ "$(own)" = "Invalid options: Value given is out of range (2-1440)" ] || fail "refused value: printed [$out]"
# The log wraps long lines: the message and its path are looked for joined.
grep -q 'Error while reading config file /vmfs/volumes/sp/packages/zrpevra-1.0.1-10.linux.x86_64_conf/pevra_cfg.dat' \
  <<<"$(logs | tr -d '\n')" || fail "refused value: no reading error logged"
[[ $(zolsim_media_patches) == *' {"Image":null}' ]] || fail "refused value: not ejected [$(zolsim_media_patches)]"

# ---- IMPORTKEYS ----
export HOME=$root/home GNUPGHOME=$root/home/gnupg
mkdir -p "$GNUPGHOME" "$root/keys/a" "$root/keys/b" "$root/keys/none"
chmod 700 "$GNUPGHOME"
trap 'gpgconf --kill all 2>/dev/null || true; kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true; rm -rf "$root" "$state"' EXIT
printf '%%no-protection\nKey-Type: RSA\nKey-Length: 2048\nName-Real: Package Key\nExpire-Date: 0\n%%commit\n' >"$root/keys.batch"
gpg --batch --quiet --gen-key "$root/keys.batch" 2>/dev/null
gpg --batch --armor --export >"$root/keys/package.pub"
tar -czf "$root/keys/b/keys.tar.gz" -C "$root/keys" package.pub
rm "$root/keys/package.pub"

records CPEVRASettingsData "r.update(RequestStatus='INSTALLING')"
run_status -importkeys "dir=$root/keys/b"
[ "$status" = 1 ] || fail "installing: status $status ($out)"
[ "$(own)" = "The Import of public keys has failed since the status is Installing.
The Import of public keys has failed. The command was not structured correctly." ] || fail "installing: printed [$out]"
rm "$root/sim/ps/processes.json"

records CPEVRASettingsData "r.update(RequestStatus='Idle')"
run_status -importkeys "dir=$root/keys/a" "DIR=$root/keys/b"
[ "$status" = 0 ] || fail "import: status $status ($out)"
[ "$(own)" = "The Import of the public keys has been successfully done." ] || fail "import: printed [$out]"
rpm -q gpg-pubkey >/dev/null || fail "import: rpm knows no key"
[ -f "$root/keys/b/package.pub" ] || fail "import: the last dir= was not the one unpacked"

run_status -importkeys "dir=$root/keys/none"
[ "$status" = 1 ] || fail "no keys: status $status ($out)"
[ "$(own)" = "The Import of public keys has failed. Check Logs for more details." ] || fail "no keys: printed [$out]"

exit 0
