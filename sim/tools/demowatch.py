#!/usr/bin/python3 -B
"""The demo's watcher: prints, as they happen, each change of the request
state members of the program's Settings namespace and of the task-queue
items as the simulated controller holds them (its change log, so a state
that lasts a moment is not missed), and each shutdown the host's esxcli
stand-in was asked for.

  demowatch.py CONTROL_SOCKET ROOT READY_FILE

READY_FILE is created once the watches are in place; after each look it
holds what the watcher has printed up to, as JSON: "since", the next index
of the controller's change log, and "offset", the bytes of the esxcli
stand-in's call log read, so the demo can wait for the watcher to catch up
before it prints a line of its own, and "held", whether a hold stops it.
A hold is READY_FILE.hold, written by the demo: {"path", "member",
"values"}, the change a step waits for; once the watcher has printed that
change it prints nothing more until the file is removed or rewritten. It
runs until it is killed or the controller goes away.
"""
import json
import os
import socket
import sys
import time

SETTINGS = "/redfish/v1/systems/1/zrpevra/Settings/"
SETTINGS_MEMBERS = ["RequestStatus", "MessageID", "AdditionalMessageIDs"]
TASK_QUEUE = "/redfish/v1/updateService/updatetaskqueue/"
ITEM_MEMBERS = ["State", "Result", "Filename", "UpdatableBy"]
POLL_SECONDS = 0.1


def ask(sock_path, request):
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect(sock_path)
        s.sendall(json.dumps(request).encode() + b"\n")
        answer = json.loads(s.makefile().readline())
    finally:
        s.close()
    if not answer.get("ok"):
        raise RuntimeError("zolsim: %s" % answer.get("error"))
    return answer


def messages_text(messages):
    """The list's messages with their arguments; "" for a list without any
    (the agent keeps a list of fixed length, blank entries standing for
    none)."""
    parts = []
    for m in messages if isinstance(messages, list) else []:
        if not isinstance(m, dict) or not m.get("MessageID"):
            continue
        text = str(m["MessageID"])
        args = m.get("MessageArgs")
        if isinstance(args, list) and args:
            text += " [" + ", ".join(str(a) for a in args) + "]"
        parts.append(text)
    return "; ".join(parts)


def settings_lines(values, before):
    lines = []
    for name in SETTINGS_MEMBERS:
        if name not in values or values[name] == before.get(name):
            continue
        value = values[name]
        if name == "AdditionalMessageIDs":
            text = messages_text(value)
            # Cleared between two messages: only the messages are news.
            if not text or text == messages_text(before.get(name)):
                continue
        else:
            text = str(value) if value not in (None, "") else "(none)"
        lines.append("  [controller] %s: %s" % (name, text))
    return lines


def item_lines(path, values, before):
    label = "item %s" % path.rstrip("/").rsplit("/", 1)[-1]
    if values.get("Filename"):
        label += " (%s, by %s)" % (values["Filename"], by_text(values.get("UpdatableBy")))
    lines = []
    if values.get("State") != before.get("State"):
        lines.append("  [controller] %s: State %s" % (label, values.get("State")))
    result = values.get("Result") if isinstance(values.get("Result"), dict) else {}
    earlier = before.get("Result") if isinstance(before.get("Result"), dict) else {}
    if result.get("MessageId") != earlier.get("MessageId") and result.get("MessageId"):
        lines.append("  [controller] %s: Result.MessageId %s" % (label, result.get("MessageId")))
    return lines


def by_text(by):
    if isinstance(by, list):
        return "/".join(str(b) for b in by)
    return str(by)


def shutdown_lines(calls_path, offset):
    """The esxcli shutdown calls after offset; the new offset."""
    try:
        with open(calls_path, encoding="utf-8") as f:
            f.seek(offset)
            text = f.read()
    except OSError:
        return [], offset
    complete = text.rfind("\n") + 1
    lines = []
    for line in text[:complete].splitlines():
        try:
            call = json.loads(line)
        except ValueError:
            continue
        args = call.get("args") or []
        if call.get("tool") == "esxcli" and args[1:2] == ["shutdown"]:
            lines.append("  [host] esxcli %s" % json.dumps(args))
    return lines, offset + len(text[:complete].encode("utf-8"))


def main(argv):
    sock_path, root, ready = argv[1:4]
    ask(sock_path, {"op": "watch", "path": SETTINGS, "members": SETTINGS_MEMBERS})
    ask(sock_path, {"op": "watch", "path": TASK_QUEUE, "prefix": True, "members": ITEM_MEMBERS})
    def seen(since, offset, held=False):
        with open(ready + ".part", "w") as f:
            json.dump({"since": since, "offset": offset, "held": held}, f)
        os.replace(ready + ".part", ready)

    # The demo's hold: the change a step waits for, as
    # {"path", "member", "values"}. Once that change is printed, nothing
    # more is until the hold is taken away or replaced, so the next step's
    # heading comes right after it whatever the agent does next.
    hold_path = ready + ".hold"

    def read_hold():
        try:
            with open(hold_path) as f:
                return f.read()
        except OSError:
            return ""

    def ends_hold(change, hold_text):
        try:
            hold = json.loads(hold_text)
        except ValueError:
            return False
        return (change["path"].lower().rstrip("/") == hold["path"].lower().rstrip("/")
                and change["values"].get(hold["member"]) in hold["values"])

    calls = os.path.join(root, "sim", "calls.jsonl")
    try:
        offset = os.path.getsize(calls)
    except OSError:
        offset = 0
    since = 0
    last = {}
    held_by = None
    seen(since, offset)
    while True:
        if held_by is not None:
            if read_hold() == held_by:
                time.sleep(POLL_SECONDS)
                continue
            held_by = None
            seen(since, offset)
        try:
            answer = ask(sock_path, {"op": "changes", "since": since})
        except (OSError, ValueError, RuntimeError):
            return 0
        hold_text = read_hold()
        next_since = answer["next"]
        for change in answer["changes"]:
            path = change["path"]
            before = last.get(path.lower(), {})
            if path.lower().rstrip("/") == SETTINGS.lower().rstrip("/"):
                lines = settings_lines(change["values"], before)
            else:
                lines = item_lines(path, change["values"], before)
            last[path.lower()] = change["values"]
            for line in lines:
                print(line)
            if hold_text and ends_hold(change, hold_text):
                held_by = hold_text
                next_since = change["index"] + 1
                break
        since = next_since
        if held_by is None:
            lines, offset = shutdown_lines(calls, offset)
            for line in lines:
                print(line)
        sys.stdout.flush()
        seen(since, offset, held_by is not None)
        if held_by is None:
            time.sleep(POLL_SECONDS)

if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except KeyboardInterrupt:
        sys.exit(0)
