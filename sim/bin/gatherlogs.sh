#!/bin/sh
# Stand-in for the update manager's log-gathering script "gatherlogs.sh",
# laid into a staged manager copy and beside the agent's executable.
#
#   gatherlogs.sh [--debuglogdir DIR] [-pevralogs]
#
# Writes "TRELM_PEVRA_Logs_<host>_<n>.tar.gz" into its working directory, a
# gzip'd tar of a list of its arguments, of DIR (when given and present) and,
# with -pevralogs, of the agent's *.log files in $PEVRA_ROOT/opt/pevra/tmp,
# then prints "Logs are collected at <working directory>/<name>".
#
# Told by files in $PEVRA_ROOT/sim/gatherlogs/ (each optional):
#   mode     "archive" (the default); "silent": the archive, nothing printed;
#            "exit1": the archive and its name, exit status 1; "zip": an
#            old-layout "ZRTRELM_Logs_<host>_<n>.zip" (an empty zip archive)
#            instead; "hostile": no archive, names that lead out of the
#            working directory (through a folder "TRELM_PEVRA_Logs_" that
#            it makes) or run over a line break
#   host     the host name in the archive's name (default: localhost)
#   payload  when present, its bytes are the archive, for exact sizes
# <n> counts the calls, in $PEVRA_ROOT/sim/gatherlogs/count.
#
# Every call appends to $PEVRA_ROOT/sim/gatherlogs/journal: "call",
# "cwd=<working directory>", one "arg=<word>" per argument, then "end".

state="${PEVRA_ROOT:-}/sim/gatherlogs"
mkdir -p "$state" 2>/dev/null

setting() {
    if [ -f "$state/$1" ]; then
        head -n 1 "$state/$1"
    else
        printf '%s\n' "$2"
    fi
}

{
    echo call
    printf 'cwd=%s\n' "$PWD"
    for word in "$@"; do
        printf 'arg=%s\n' "$word"
    done
    echo end
} >>"$state/journal" 2>/dev/null

arguments=$(printf '%s\n' "$@")
debugdir=
pevralogs=0
while [ $# -gt 0 ]; do
    case "$1" in
    --debuglogdir)
        [ $# -ge 2 ] || { echo "gatherlogs.sh: --debuglogdir needs a directory" >&2; exit 2; }
        debugdir=$2
        shift 2
        ;;
    -pevralogs)
        pevralogs=1
        shift
        ;;
    *)
        echo "gatherlogs.sh: unknown argument $1" >&2
        exit 2
        ;;
    esac
done

mode=$(setting mode archive)
host=$(setting host localhost)
count=$(($(setting count 0) + 1))
echo "$count" >"$state/count"

if [ "$mode" = hostile ]; then
    mkdir -p TRELM_PEVRA_Logs_
    echo "Logs are collected at TRELM_PEVRA_Logs_/../../x.tar.gz"
    printf 'Logs are collected at TRELM_PEVRA_Logs_\n../x.tar.gz\n'
    exit 0
fi

if [ "$mode" = zip ]; then
    name="ZRTRELM_Logs_${host}_${count}.zip"
    # An empty zip archive: its end-of-directory record alone.
    printf 'PK\005\006\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' >"$name"
elif [ -f "$state/payload" ]; then
    name="TRELM_PEVRA_Logs_${host}_${count}.tar.gz"
    cp "$state/payload" "$name" || exit 2
else
    name="TRELM_PEVRA_Logs_${host}_${count}.tar.gz"
    work=$(mktemp -d) || exit 2
    printf '%s\n' "$arguments" >"$work/arguments.txt"
    if [ -n "$debugdir" ] && [ -d "$debugdir" ]; then
        cp -R "$debugdir" "$work/trelm" 2>/dev/null
    fi
    if [ "$pevralogs" = 1 ]; then
        mkdir "$work/pevra"
        for log in "${PEVRA_ROOT:-}"/opt/pevra/tmp/*.log; do
            [ -f "$log" ] && cp "$log" "$work/pevra/"
        done
    fi
    tar -czf "$name" -C "$work" . 2>/dev/null
    made=$?
    rm -rf "$work"
    [ $made -eq 0 ] || exit 2
fi

[ "$mode" = silent ] || echo "Logs are collected at $PWD/$name"
[ "$mode" = exit1 ] && exit 1
exit 0
