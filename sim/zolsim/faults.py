"""Faults that tests inject through the control interface.

A fault has a kind, a number of uses left (-1: until cleared) and optional
filters (node index, service, command); the first matching fault of a kind
is used and counted down. Feature modules may add kinds of their own: a kind
is only a name, and whoever handles it calls ``take``.
"""

# Kinds handled by the host-channel front end, with the parameters each
# takes besides the filters every fault has.
PACKET_KINDS = {"wrong_sequence": ("times", "then_reply"), "no_reply": (),
                "runt": ("length",), "truncate": ("length",),
                "error_reply": ("code",), "close": ("down",)}
OPEN_KINDS = {"busy": (), "deny": (), "fail_open": ()}
# What every fault takes.
COMMON_PARAMS = ("kind", "count", "node", "service", "command")


class Fault:
    def __init__(self, kind, count=1, node=None, service=None, command=None,
                 **params):
        if not isinstance(count, int) or count == 0 or count < -1:
            raise ValueError("count must be a positive number or -1")
        self.kind = kind
        self.count = count
        self.node = node
        self.service = service
        self.command = command
        self.params = params

    def matches(self, kind, node, service, command):
        return (self.kind == kind
                and self.node in (None, node)
                and self.service in (None, service)
                and (self.command is None or command is None
                     or self.command == (command & 0x7FFF)))

    def as_dict(self):
        d = {"kind": self.kind, "count": self.count, "node": self.node,
             "service": self.service, "command": self.command}
        d.update(self.params)
        return d


class Faults:
    def __init__(self):
        self._faults = []
        self._kinds = {}
        for kind, params in list(PACKET_KINDS.items()) + list(OPEN_KINDS.items()):
            self.declare(kind, *params)

    def declare(self, kind, *params):
        """Makes ``kind`` known, taking ``params`` besides the filters."""
        self._kinds[kind] = frozenset(params)

    def add(self, request):
        params = dict(request)
        kind = params.pop("kind", None)
        if kind is None:
            raise ValueError("fault: missing argument 'kind'")
        if kind not in self._kinds:
            raise ValueError("unknown fault kind %r" % (kind,))
        for name in sorted(params):
            if name not in COMMON_PARAMS and name not in self._kinds[kind]:
                raise ValueError("fault %r: unknown parameter %r" % (kind, name))
        fault = Fault(kind, **params)
        self._faults.append(fault)
        return fault

    def take(self, kind, node=None, service=None, command=None, accept=None):
        """The first matching fault of ``kind`` (that ``accept(fault)``
        takes, when given), counted down, or None."""
        for fault in self._faults:
            if fault.matches(kind, node, service, command) and (accept is None or accept(fault)):
                if fault.count > 0:
                    fault.count -= 1
                    if fault.count == 0:
                        self._faults.remove(fault)
                return fault
        return None

    def clear(self):
        self._faults = []

    def listing(self):
        return [f.as_dict() for f in self._faults]
