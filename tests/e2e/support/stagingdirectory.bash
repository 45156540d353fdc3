# The table of staging directories that stagingdirectory.sh and
# stagingdirectorylinks.sh drive through CLEARSTAGING and SET: sourcing it
# makes the host root and starts the simulated controller with credentials
# stored.
. "$(dirname "$0")/support/hostroot.bash"
. "$(dirname "$0")/support/zolsim.bash"
. "$(dirname "$0")/support/records.bash"
make_host_root

fail() { echo "$(basename "$0"): $*" >&2; exit 1; }
vital=$root/opt/pevra/vital
reachable_controller

idle() {
  records CPEVRAData "r.update(Mode='ondemand', OperationRequestor='OS Administrator', IsSelfUpdate=False, StagingDirectory='$1')"
  records CPEVRASettingsData "r.update(RequestStatus='Idle', EnableZolQueuedUpdates=False)"
}
last_line() { printf '%s' "$out" | tail -n 1; }
user_file_kept() { # directory name
  [ -f "$root$1/$2" ] || fail "$case: $1/$2 is gone"
}

# layout DIRECTORY KIND: lays the directory out; the user's file, where
# there is one, is named "user-flat.vmdk".
layout() {
  mkdir -p "$root$1"
  case $2 in
    fresh) ;;  # made by SET below
    staged) touch "$root$1/.pevra-staging" "$root$1/component.zip" ;;
    # An earlier version's stage: the update manager it copied and a
    # component, no marker; this version's first run takes it on.
    earlier) mkdir -p "$root$1/x64"; touch "$root$1/component.zip" "$root$1/x64/trelm_bin_x64"
             rm -f "$vital/stagingdirectory.adopted" ;;
    empty) ;;
    user) echo mine >"$root$1/user-flat.vmdk" ;;
    # The stored value names a directory no stage used, at this version's
    # first run: it is not taken on.
    storeduser) echo mine >"$root$1/user-flat.vmdk"; rm -f "$vital/stagingdirectory.adopted" ;;
  esac
}

# The layout holds the user's file.
holds_user_file() { [ "$1" = user ] || [ "$1" = storeduser ]; }

# name|directory|layout|cleared (yes: emptied down to the marker, no: refused)
cases='fresh|/vmfs/volumes/datastore1/fresh|fresh|yes
staged|/var/tmp/staged|staged|yes
earlier|/tmp/stagingdirectory|earlier|yes
empty|/tmp/empty|empty|yes
etcssl|/etc/ssl|user|no
volumes|/vmfs/volumes|user|no
datastore|/vmfs/volumes/datastore1|user|no
usrlib|/usr/lib|user|no
varlog|/var/log|user|no
usersfile|/tmp/mine|user|no
storedusers|/tmp/stored|storeduser|no
vartmp|/var/tmp|empty|no'

run_cases() { # VIA: direct (the directory itself) or link (a link to it)
  local via=$1 n=0 name directory kind cleared setting
  while IFS='|' read -r name directory kind cleared; do
    n=$((n + 1))
    case="$name ($via)"
    rm -rf "$root/tmp/link" "$root/tmp/next$n"
    layout "$directory" "$kind"
    setting=$directory
    if [ "$via" = link ]; then
      mkdir -p "$root/tmp"
      ln -s "$root$directory" "$root/tmp/link"
      setting=/tmp/link
    fi
    if [ "$kind" = fresh ]; then
      rmdir "$root$directory"
      idle /tmp/none
      run_status -set "STAGINGDIRECTORY=$directory"
      [ -f "$root$directory/.pevra-staging" ] || fail "$case: SET did not mark the directory it made ($out)"
      touch "$root$directory/component.zip"
    fi
    idle "$setting"

    run_status -clearstaging
    if [ "$cleared" = yes ] && [ "$via" = direct ]; then
      [ "$status" = 0 ] && [ "$out" = $'Cleared Staging directory\n' ] || fail "$case: not cleared: $status $out"
      [ "$(ls -A "$root$directory")" = .pevra-staging ] || fail "$case: left $(ls -A "$root$directory")"
    else
      # A link is never followed, whatever it leads to.
      [ "$status" = 1 ] && [ "$(last_line)" = "Failed to clear staging directory" ] || fail "$case: not refused: $status $out"
      ! holds_user_file "$kind" || user_file_kept "$directory" user-flat.vmdk
      case $kind in
        user|storeduser)
          case $out in "Staging directory $setting is left as it is: "*) ;; *) fail "$case: no advice: $out" ;; esac ;;
        staged|earlier|fresh) [ -f "$root$directory/component.zip" ] || fail "$case: the link was followed" ;;
      esac
    fi

    # SET moves the staging directory on and removes the previous one only
    # where the rule lets it.
    run_status -set "STAGINGDIRECTORY=/tmp/next$n"
    [ "$(value CPEVRAData "r['StagingDirectory']")" = "\"/tmp/next$n\"" ] || fail "$case: SET not stored: $out"
    if [ "$cleared" = yes ] && [ "$via" = direct ]; then
      [ "$(last_line)" = "Previous staging directory $setting deleted" ] || fail "$case: not removed: $out"
      [ ! -e "$root$directory" ] || fail "$case: the previous directory stayed"
    else
      [ "$(last_line)" = "Failed to remove previous staging directory $setting" ] || fail "$case: removed: $out"
      ! holds_user_file "$kind" || user_file_kept "$directory" user-flat.vmdk
    fi
  done <<<"$cases"
  [ "$n" = 12 ] || fail "ran $n cases"
}

