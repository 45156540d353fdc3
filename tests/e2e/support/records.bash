# Running the built program and reaching its records, for the e2e scripts
# (sourced after zolsim.bash, once reachable_controller has started the
# controller; $vital is the root's vital directory, fail() the script's own).
#
#   run_status WORDS...            the program's standard output, every byte
#                                  and line end included, in $out; its exit
#                                  status in $status
#   expect STATUS OUTPUT WHAT      fails unless the last run_status gave them
#   records CLASS 'python on r'    edits the record file in place, and the
#                                  controller's copy of its namespace alike
#                                  (each run starts by pulling the
#                                  controller's copies into the records)
#   value CLASS EXPRESSION         prints the expression on the record r as JSON

run_status() {
  set +e
  "$PEVRA_BIN" "$@" >"$root/out.txt"
  status=$?
  set -e
  out=$(cat "$root/out.txt"; echo x)
  out=${out%x}
}

expect() {
  [ "$status" = "$1" ] || fail "$3: status $status, expected $1 (output: $out)"
  [ "$out" = "$2" ] || fail "$3: output [$out], expected [$2]"
}

records() {
  local path=/redfish/v1/systems/1/zrpevra/
  [ "$1" = CPEVRASettingsData ] && path=${path}Settings/
  /usr/bin/python3 - "$vital/$1.json" "$2" "$zolsim_dir/control.sock" "$path" <<'PY'
import json, socket, sys
path, code, sock, namespace = sys.argv[1:5]
def ask(request):
    s = socket.socket(socket.AF_UNIX); s.connect(sock); s.sendall(json.dumps(request).encode() + b"\n")
    answer = json.loads(s.makefile().readline())
    if not answer.get("ok"):
        sys.exit("zolsim: %s" % answer)
    return answer
with open(path) as f:
    r = json.load(f)
exec(code)
with open(path, "w") as f:
    json.dump(r, f, separators=(",", ":"))
r = ask({"op": "dataservice_read", "path": namespace})["body"]
exec(code)
ask({"op": "dataservice_store", "path": namespace, "body": r})
PY
}

value() {
  /usr/bin/python3 - "$vital/$1.json" "$2" <<'PY'
import json, sys
with open(sys.argv[1]) as f:
    r = json.load(f)
print(json.dumps(eval(sys.argv[2])))
PY
}
