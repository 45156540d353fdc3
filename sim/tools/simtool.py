"""What every host-tool stand-in in sim/bin shares.

A stand-in works only inside a test root (PEVRA_ROOT): it answers from
state files under "$PEVRA_ROOT/sim/<tool>/" and appends each call, with its
exact arguments, to "$PEVRA_ROOT/sim/calls.jsonl" (one JSON object a line:
{"tool": name, "args": [...]}), so a test can check what the agent ran.
A file "$PEVRA_ROOT/sim/<tool>/status" holding a number makes the tool fail
with that exit status (after logging the call) without doing anything else.
A file "$PEVRA_ROOT/sim/<tool>/hold" holding a call's arguments (joined by
blanks; empty for a call without any) stops the first such call: the file
becomes "held", and the call goes on once the test removes that, so a test
can keep the program at that point while it does something beside it.
"""

import json
import os
import sys
import time


def root():
    value = os.environ.get("PEVRA_ROOT", "").rstrip("/")
    if not value:
        sys.stderr.write("%s: this stand-in runs only under a test root (PEVRA_ROOT)\n" % tool_name())
        sys.exit(2)
    return value


def tool_name():
    return os.path.basename(sys.argv[0])


def state_path(*parts):
    return os.path.join(root(), "sim", tool_name(), *parts)


def read_text(path, default=None):
    try:
        with open(path, "r", encoding="utf-8") as f:
            return f.read()
    except OSError:
        return default


def read_json(path, default):
    text = read_text(path)
    if text is None:
        return default
    return json.loads(text)


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=1)
    os.replace(temporary, path)


def log_call(args):
    path = os.path.join(root(), "sim", "calls.jsonl")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps({"tool": tool_name(), "args": args}) + "\n")


def hold(args):
    wanted = read_text(state_path("hold"))
    if wanted is None or wanted.strip() != " ".join(args):
        return
    held = state_path("held")
    try:
        os.rename(state_path("hold"), held)  # one call only takes it
    except OSError:
        return
    while os.path.exists(held):
        time.sleep(0.02)


def start():
    """Logs the call, holds it when asked and applies a forced status;
    returns the arguments."""
    args = sys.argv[1:]
    log_call(args)
    hold(args)
    forced = read_text(state_path("status"))
    if forced is not None and forced.strip():
        sys.exit(int(forced.strip()))
    return args


def run_real(args):
    """Hands the call over to the real tool of this name: the next one on
    PATH that is not this stand-in. Does not return."""
    me = os.path.realpath(sys.argv[0])
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        candidate = os.path.join(folder or ".", tool_name())
        if os.path.realpath(candidate) == me:
            continue
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            sys.stdout.flush()
            os.execv(candidate, [tool_name()] + args)
    fail(127, "%s: command not found" % tool_name())


def system_path(real):
    """The system path (as the agent names it) of a path under the root."""
    prefix = root()
    real = os.path.normpath(real)
    if real == prefix:
        return "/"
    if real.startswith(prefix + "/"):
        return real[len(prefix):]
    return real


def fail(status, message):
    sys.stderr.write(message.rstrip("\n") + "\n")
    sys.exit(status)


# The platform UUID "esxcli hardware platform get" reports when the
# stand-in's state names none ({"platform": {"UUID": ...}}). The simulated
# controller reads the same state to know the host it serves.
DEFAULT_PLATFORM_UUID = "1f7e0a04-0000-4e32-9a61-3c5d7e9b2f40"


def platform_uuid(root_dir):
    state = read_json(os.path.join(root_dir, "sim", "esxcli", "state.json"), {})
    platform = state.get("platform") if isinstance(state, dict) else None
    value = platform.get("UUID") if isinstance(platform, dict) else None
    return value if isinstance(value, str) and value else DEFAULT_PLATFORM_UUID
