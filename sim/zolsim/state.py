"""Shared state of the simulated controller, kept in the state directory.

Models are plain attributes; ``save`` rewrites a model's file atomically so
that a test (or an end-to-end script) can read what the agent left behind.
"""
import datetime
import json
import os
import threading


def write_json_atomic(path, value):
    tmp = "%s.tmp.%d" % (path, os.getpid())
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f, sort_keys=True, indent=1)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


class Controller:
    """What the status command reports about the controller."""

    FIELDS = {
        "generation": int,
        "controller_type": int,      # -1: derived from the generation
        "firmware_major": int,
        "firmware_minor": int,
        "firmware_date": str,        # "YYYY-MM-DD" or "" for none
        "security_state": int,
        "status_word": int,          # status word of the status reply
        "prodgen": str,              # the service root's Oem.Zrv.Moniker.PRODGEN, "" for none
        "agent_namespaces": int,     # 1: the program's namespaces registered (never written) at
                                     # start; 0: absent until a provider page registers them, as
                                     # on a controller the program never registered with
    }

    def __init__(self):
        self.generation = 5
        self.controller_type = -1
        self.firmware_major = 2
        self.firmware_minor = 30
        self.firmware_date = "2020-05-13"
        self.security_state = 3
        self.status_word = 0
        self.prodgen = ""
        self.agent_namespaces = 1

    def update(self, values):
        for key, value in values.items():
            kind = self.FIELDS.get(key)
            if kind is None:
                raise ValueError("set: unknown controller field %r" % key)
            if not isinstance(value, kind) or isinstance(value, bool):
                raise ValueError("%s must be %s" % (key, kind.__name__))
            if key == "firmware_date" and value:
                datetime.date.fromisoformat(value)
            setattr(self, key, value)

    def as_dict(self):
        return {key: getattr(self, key) for key in self.FIELDS}

    def type_byte(self):
        """The controller type byte: the host reads generations 1 to 3 from
        it (types 0-3, 4, 5) and takes the generation byte for others."""
        if self.controller_type >= 0:
            return self.controller_type & 0xFF
        return {1: 0, 2: 4, 3: 5}.get(self.generation, 6)

    def date_word(self):
        """u32 at offset 18; the packed date sits in its upper half (bytes
        20-21): bits 1-5 day, 6-9 month, 10-15 year - 1990, bit 0 unused."""
        if not self.firmware_date:
            return 0
        d = datetime.date.fromisoformat(self.firmware_date)
        packed = (d.day << 1) | (d.month << 6) | ((d.year - 1990) << 10)
        return (packed & 0xFFFF) << 16


class Journal:
    """Every packet received and sent, and every open and close, in order."""

    def __init__(self, path):
        self._path = path
        self._entries = []
        self._lock = threading.Lock()
        # Off, entries are made but neither kept nor written: a benchmark
        # moving tens of MiB would otherwise journal every packet as hex.
        self.enabled = True
        open(path, "w").close()

    def add(self, event, **fields):
        with self._lock:
            entry = {"index": len(self._entries), "event": event}
            entry.update(fields)
            if not self.enabled:
                return entry
            self._entries.append(entry)
            with open(self._path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry, sort_keys=True) + "\n")
            return entry

    def entries(self, since=0):
        with self._lock:
            return list(self._entries[since:])

    def clear(self):
        with self._lock:
            self._entries = []
            open(self._path, "w").close()


class State:
    def __init__(self, directory):
        self.directory = directory
        os.makedirs(directory, exist_ok=True)
        self.controller = Controller()
        self.journal = Journal(self.path("journal.jsonl"))
        self.save()

    def path(self, name):
        return os.path.join(self.directory, name)

    def save(self):
        write_json_atomic(self.path("controller.json"), self.controller.as_dict())
