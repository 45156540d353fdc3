"""Changes of chosen members of data-service documents, in the order the
writes made them, so a watcher that polls now and then still sees every
value a member held (a request state that lasts a few milliseconds
included).

Control operations:
  watch    {"path": a resource path, or a collection's path with
            "prefix": true for every resource below it, "members": [names]}
           adds a watch; the documents' current values count as seen
           -> {"watches": count}
  changes  {"since": N} -> {"changes": [{"index", "path", "values"}...],
           "next": the index to ask from next time}; an entry is made each
           time a write leaves one of the watched members of a document
           with another value than before ("values": every watched member,
           null for one the document does not hold); a document that holds
           none of them makes no entry
"""
import threading

from . import dataservice

AFTER = ("dataservice",)


class ChangeWatch:
    def __init__(self, sim):
        self.sim = sim
        self.watches = []
        self.seen = {}
        self.entries = []
        self.lock = threading.Lock()

    def matching(self, key):
        return [w for w in self.watches
                if key == w["key"] or (w["prefix"] and key.startswith(w["key"] + "/"))]

    def note(self, key, body, record=True):
        for watch in self.matching(key):
            members = watch["members"]
            document = body if isinstance(body, dict) else {}
            if not any(m in document for m in members):
                continue
            values = {m: document.get(m) for m in members}
            mark = (id(watch), key)
            with self.lock:
                if self.seen.get(mark) == values:
                    continue
                self.seen[mark] = values
                resource = self.sim.dataservice.resources.get(key)
                if record:
                    self.entries.append({"index": len(self.entries),
                                         "path": resource.path if resource else key, "values": values})

    def op_watch(self, args):
        path = args["path"]
        members = args["members"]
        if not isinstance(path, str) or not path.startswith("/"):
            raise ValueError("path must start with /")
        if not isinstance(members, list) or not members or not all(isinstance(m, str) for m in members):
            raise ValueError("members must be a list of member names")
        watch = {"key": dataservice.key_of(path), "prefix": bool(args.get("prefix", False)), "members": members}
        self.watches.append(watch)
        for key, resource in list(self.sim.dataservice.resources.items()):
            if watch in self.matching(key):
                self.note(key, resource.body, record=False)
        return {"watches": len(self.watches)}

    def op_changes(self, args):
        since = int(args.get("since", 0))
        with self.lock:
            changes = self.entries[since:]
            return {"changes": changes, "next": len(self.entries)}


def register(sim):
    watch = ChangeWatch(sim)
    sim.dataservice.put_hooks.append(watch.note)
    sim.control.register("watch", watch.op_watch, ("path", "members", "prefix"))
    sim.control.register("changes", watch.op_changes, ("since",))
