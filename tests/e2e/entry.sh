#!/usr/bin/env bash
# The process entry as a user meets it, on the built program: the commands
# that run without the controller, the invalid words, the refusals before a
# run (no supported controller, the installer's lock, the two switches that
# end the run), the environment flags, the ESXi 7.0.0 refusal, and a
# password on the command line that reaches no file.
set -euo pipefail
. "$(dirname "$0")/support/hostroot.bash"
make_host_root

fail() { echo "entry.sh: $*" >&2; exit 1; }
logdir=$root/opt/pevra/tmp
log=$logdir/pevra_1.log
copyright="Copyright (C) 2024 The Pevra Project. All rights reserved."
invalid="Command or parameter(s) is invalid or out-of-range. Use pevra /help to get available commands and syntax."

# run WORDS...: the program's standard output in $out, its status in $status.
run() {
  set +e
  out=$("$PEVRA_BIN" "$@")
  status=$?
  set -e
}
expect() { # status output description
  [ "$status" = "$1" ] || fail "$3: status $status, expected $1 (output: $out)"
  [ "$out" = "$2" ] || fail "$3: output [$out], expected [$2]"
}

# A record write that a killed run cut short left its hidden temporary
# file: the next run removes it, and nothing of another name.
vital=$root/opt/pevra/vital
echo '{"cut' >"$vital/.CPEVRASettingsData.json.k3Zq9P"
echo keep >"$vital/.CPEVRASettingsData.json.bak"
run -version
expect 0 "$copyright
Pevra version 6.9.0.0" "-version"
[ ! -e "$vital/.CPEVRASettingsData.json.k3Zq9P" ] || fail "the interrupted write's leftover stayed"
[ -f "$vital/.CPEVRASettingsData.json.bak" ] || fail "a file of another name was removed"
run /VERSION Short
expect 0 "6.9.0.0" "/VERSION Short"
[ "$("$PEVRA_BIN" /VERSION Short | od -c | head -1)" = "$(printf '6.9.0.0\n' | od -c | head -1)" ] \
  || fail "/VERSION Short prints more than the version and a line end"

help_file=$(dirname "$PEVRA_BIN")/../data/OnDemandHelp.txt
[ -f "$help_file" ] || fail "no help file beside the program"
out=$(cd / && "$PEVRA_BIN" -help) || fail "-help from / failed"
[ "$out" = "$copyright
$(cat "$help_file")" ] || fail "-help from / did not print the help text: $out"

for words in "-version long" "help" "--help" "-deregister force" "/nosuchcommand"; do
  # shellcheck disable=SC2086
  run $words
  expect 1 "$invalid" "$words"
done

# The installer's lock refuses a command run, unless the installer runs it.
touch "$root/tmp/installer.lock"
run -version
expect 1 "PEVRA installation is in progress, please retry the command later." "-version while installing"
run -installer -version
expect 0 "$copyright
Pevra version 6.9.0.0" "-installer -version while installing"
[ -f "$root/tmp/installer.lock" ] || fail "the lock file was removed"
grep -q 'Detected Installer parameter, truncating it to -version$' "$log" || fail "installer word not reported"
rm "$root/tmp/installer.lock"

# The two switches that end the run before any command.
rm -f "$logdir"/*.log
run /WaitForUpgrade
expect 1 "" "/WaitForUpgrade"
run -MigrateDB
expect 1 "" "-MigrateDB"
grep -q ':: Arguments=-MigrateDB$' "$log" || fail "-MigrateDB not logged"
! grep -q 'Executing command' "$log" || fail "-MigrateDB ran a command"

# Both environment flags are logged; the mini image wins.
rm -f "$logdir"/*.log
QUESSA=1 MINISOQUESSA=1 "$PEVRA_BIN" -version >/dev/null || fail "-version with both flags failed"
grep -q ':: QUESSA flag is enabled$' "$log" || fail "QUESSA not logged"
grep -q ':: MINISOQUESSA flag is enabled$' "$log" || fail "MINISOQUESSA not logged"
rm -f "$logdir"/*.log
QUESSA=2 "$PEVRA_BIN" -version >/dev/null
! grep -q 'QUESSA flag' "$log" || fail "QUESSA=2 counted"

# A password on the command line is masked wherever the run writes.
run zolpassword=Secr3t
expect 1 "$invalid" "zolpassword=Secr3t"
grep -q ':: Arguments=zolpassword=<\*\*\*\*\*\*\*\*>$' "$log" || fail "the Arguments entry is not masked"
run set zolpassword=Secr3t
expect 1 "$invalid" "set zolpassword=Secr3t"
run -installer -set zolpassword=Secr3t
[ "$status" = 0 ] || fail "-set zolpassword=... changes nothing and must succeed (status $status)"
! grep -rqa 'Secr3t' "$root" || fail "the password reached $(grep -rla 'Secr3t' "$root")"

# ESXi 7.0.0 refuses REGISTER, START and STOP by name.
sed -i 's/"Version": "7.0.3"/"Version": "7.0.0"/' "$root/sim/esxcli/state.json"
for words in -register /START -stop; do
  run "$words"
  expect 1 "Command not allowed." "$words on 7.0.0"
done
run -version
expect 0 "$copyright
Pevra version 6.9.0.0" "-version on 7.0.0"

# A host whose PCI listing shows no supported controller: refused before
# logging is set up.
rm -rf "$logdir" && mkdir -p "$logdir"
rm "$root/sim/lspci/listing"
run -version
expect 1 "PEVRA is not supported on pre-Vyr10(Vyr9/Vyr8) systems." "-version without a supported controller"
[ -z "$(ls -A "$logdir")" ] || fail "a refused run left $(ls -A "$logdir")"
# A host whose lspci takes -p as an option that needs a file (it prints its
# usage on its standard error): the refusal line is all the user sees, on
# either stream.
touch "$root/sim/lspci/real"
set +e
out=$("$PEVRA_BIN" -version 2>&1)
status=$?
set -e
rm "$root/sim/lspci/real"
expect 1 "PEVRA is not supported on pre-Vyr10(Vyr9/Vyr8) systems." "-version where lspci knows no bare -p"
exit 0
