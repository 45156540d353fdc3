"""Start-up, the event loop and the core control operations."""
import argparse
import importlib
import os
import pkgutil
import selectors
import signal
import socket
import sys

from . import control, dispatch, faults, hostchannel, state

TICK_SECONDS = 0.2


class Simulator:
    def __init__(self, root, state_dir, nodes, settings):
        self.root = os.path.abspath(root)
        self.selector = selectors.DefaultSelector()
        self.running = True
        self.state = state.State(os.path.abspath(state_dir))
        self.state.controller.update(settings)
        self.state.save()
        self.faults = faults.Faults()
        self.dispatcher = dispatch.Dispatcher()
        self.control = control.Control(self, self.state.path("control.sock"))
        self.hostchannel = hostchannel.HostChannel(self, self.root)
        self.tick_hooks = []
        self.shutdown_hooks = []
        # "name=value" fields that modules add to the ready line.
        self.ready_fields = []
        register_core_operations(self)
        load_modules(self)
        for index in nodes:
            self.hostchannel.add_node(index)

    def watch(self, sock, callback):
        self.selector.register(sock, selectors.EVENT_READ, callback)

    def unwatch(self, sock):
        try:
            self.selector.unregister(sock)
        except (KeyError, ValueError):
            pass

    def run(self):
        parent = os.getppid()
        while self.running:
            for key, _ in self.selector.select(TICK_SECONDS):
                key.data()
                if not self.running:
                    break
            # A simulator whose test has gone away must not linger.
            if os.getppid() != parent:
                self.running = False
            for hook in self.tick_hooks:
                hook()
        for hook in self.shutdown_hooks:
            hook()
        self.hostchannel.shutdown()
        self.control.shutdown()


def import_modules():
    """Every module of the package by name, imported (those named with a
    leading underscore are not the simulator's own parts)."""
    package = sys.modules[__package__]
    modules = {}
    for info in sorted(pkgutil.iter_modules(package.__path__), key=lambda i: i.name):
        if not info.name.startswith("_"):
            modules[info.name] = importlib.import_module("%s.%s" % (__package__, info.name))
    return modules


def load_modules(sim):
    """Imports every module of the package and lets those that define
    ``register(sim)`` add their commands, filters, faults and operations, in
    name order, except that a module naming others in ``AFTER`` (a tuple of
    module names) registers once they have."""
    modules = import_modules()
    done = set()

    def load(name, waiting):
        if name in done:
            return
        if name in waiting:
            raise RuntimeError("module %s waits for itself" % name)
        module = modules[name]
        for first in getattr(module, "AFTER", ()):
            load(first, waiting | {name})
        register = getattr(module, "register", None)
        if callable(register):
            register(sim)
        done.add(name)

    for name in modules:
        load(name, frozenset())


def register_core_operations(sim):
    ctl = sim.control
    hc = sim.hostchannel

    def op_set(args):
        sim.state.controller.update(args)
        sim.state.save()
        return {"controller": sim.state.controller.as_dict()}

    def op_fault(args):
        return {"fault": sim.faults.add(args).as_dict()}

    def op_journal(args):
        entries = sim.state.journal.entries(int(args.get("since", 0)))
        events = args.get("events")
        if events:
            entries = [e for e in entries if e["event"] in events]
        return {"entries": entries}

    def op_journal_enabled(args):
        sim.state.journal.enabled = bool(args.get("enabled", True))
        return {"enabled": sim.state.journal.enabled}

    def op_node(args):
        index = int(args["index"])
        if args.get("present", True):
            hc.add_node(index)
        else:
            for session in list(hc.sessions.values()):
                if session.node == index:
                    hc.close_session(session, "reset")
            hc.remove_node(index)
        return {"nodes": hc.nodes()}

    def op_reset(args):
        node = args.get("node")
        hc.reset(down=int(args.get("down", 0)),
                 node=None if node is None else int(node))

    def op_stop(args):
        sim.running = False

    ctl.register("ping", lambda args: {"pid": os.getpid()})
    # "set" and "fault" check their arguments themselves (controller fields,
    # the parameters of each fault kind).
    ctl.register("set", op_set, None)
    ctl.register("get", lambda args: {"controller": sim.state.controller.as_dict()})
    ctl.register("fault", op_fault, None)
    ctl.register("faults", lambda args: {"faults": sim.faults.listing()})
    ctl.register("clear_faults", lambda args: sim.faults.clear())
    ctl.register("journal", op_journal, ("since", "events"))
    ctl.register("clear_journal", lambda args: sim.state.journal.clear())
    ctl.register("journal_enabled", op_journal_enabled, ("enabled",))
    ctl.register("node", op_node, ("index", "present"))
    ctl.register("nodes", lambda args: {"nodes": hc.nodes(),
                                        "connected": sorted(hc.sessions)})
    ctl.register("reset", op_reset, ("down", "node"))
    ctl.register("stop", op_stop)


def drain(sock):
    try:
        sock.recv(4096)
    except (BlockingIOError, InterruptedError):
        pass


def parse_setting(text):
    key, sep, value = text.partition("=")
    if not sep:
        raise argparse.ArgumentTypeError("expected KEY=VALUE: %r" % text)
    kind = state.Controller.FIELDS.get(key)
    if kind is None:
        raise argparse.ArgumentTypeError("unknown controller field %r" % key)
    try:
        return key, kind(value, 0) if kind is int else value
    except ValueError:
        raise argparse.ArgumentTypeError("bad value for %s: %r" % (key, value))


def parse_nodes(text):
    try:
        return sorted({int(part) for part in text.split(",") if part.strip()})
    except ValueError:
        raise argparse.ArgumentTypeError("expected node indexes like 0,1,3")


def main(argv):
    parser = argparse.ArgumentParser(prog="zolsim",
                                     description="simulated management controller")
    parser.add_argument("--root", required=True, help="system root the host uses")
    parser.add_argument("--state", required=True, help="directory for state and journal")
    # The driver offers several nodes, and the host holds two channels at
    # once (its own and the health log's): one node would leave the second
    # waiting out its open retries on every cycle.
    parser.add_argument("--nodes", type=parse_nodes, default=[0, 1],
                        help="device-node indexes to offer (default 0,1)")
    parser.add_argument("--set", type=parse_setting, action="append", default=[],
                        metavar="KEY=VALUE", help="controller field, e.g. generation=4")
    args = parser.parse_args(argv)

    sim = Simulator(args.root, args.state, args.nodes, dict(args.set))

    def stop(signum, frame):
        sim.running = False

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    # A signal wakes the event loop at once instead of at its next tick.
    wake_read, wake_write = socket.socketpair()
    wake_read.setblocking(False)
    wake_write.setblocking(False)
    signal.set_wakeup_fd(wake_write.fileno(), warn_on_full_buffer=False)
    sim.watch(wake_read, lambda: drain(wake_read))
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)
    fields = ["pid=%d" % os.getpid(), "control=%s" % sim.control.path,
              "nodes=%s" % ",".join(str(n) for n in sim.hostchannel.nodes())]
    print("zolsim ready " + " ".join(fields + sim.ready_fields), flush=True)
    sim.run()
    return 0
