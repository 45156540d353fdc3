"""The host-channel front end: one SOCK_SEQPACKET socket per device node.

The driver's device nodes become listening sockets at the same paths under
the root, so one write is one packet and one read one reply. A node serves
one connection at a time; each accepted connection first gets the open
handshake (wire.OPEN_REPLY) with the errno an open() of the node would have
given, since the driver reports busy and access denied from open().

Packets run through: journal (as received) -> inbound filters -> faults
that replace the answer -> the command table -> outbound filters -> faults
that damage the reply -> the socket.
"""
import errno
import os
import select
import socket

from . import wire

NODE_PATH = "/vmfs/devices/char/vmkdriver/zrzol-d0ccb%d"
NODE_LIMIT = 24 + 8  # the host looks at 24; a few more show that it stops
RECV_ROOM = 65536


class Session:
    """One open channel on one node. ``extra`` is for feature modules (the
    security module keeps the channel's keys there)."""

    def __init__(self, node, sock, number):
        self.node = node
        self.sock = sock
        self.number = number
        self.extra = {}
        self.open = True


class HostChannel:
    def __init__(self, sim, root):
        self.sim = sim
        self.root = root
        self.listeners = {}   # node index -> listening socket
        self.sessions = {}    # node index -> Session
        self.inbound_filters = []
        self.outbound_filters = []
        self.session_closed_hooks = []
        self._numbers = 0

    # ---- nodes -------------------------------------------------------------

    def node_path(self, index):
        return os.path.join(self.root, (NODE_PATH % index).lstrip("/"))

    def add_node(self, index):
        if not 0 <= index < NODE_LIMIT:
            raise ValueError("node index out of range: %r" % (index,))
        if index in self.listeners:
            return
        path = self.node_path(index)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.lexists(path):
            os.unlink(path)
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        sock.bind(path)
        sock.listen(8)
        sock.setblocking(False)
        self.listeners[index] = sock
        self.sim.watch(sock, lambda: self._accept(index))

    def remove_node(self, index):
        sock = self.listeners.pop(index, None)
        if sock is None:
            return
        self.sim.unwatch(sock)
        sock.close()
        try:
            os.unlink(self.node_path(index))
        except FileNotFoundError:
            pass

    def nodes(self):
        return sorted(self.listeners)

    # ---- connections -------------------------------------------------------

    def _accept(self, index):
        listener = self.listeners.get(index)
        if listener is None:
            return
        try:
            sock, _ = listener.accept()
        except (BlockingIOError, InterruptedError):
            return
        faults = self.sim.faults
        holder = self.sessions.get(index)
        if holder is not None:
            self._settle(holder)
        if index in self.sessions:
            result = errno.EBUSY
        elif faults.take("busy", node=index):
            result = errno.EBUSY
        elif faults.take("deny", node=index):
            result = errno.EACCES
        elif faults.take("fail_open", node=index):
            result = errno.EIO
        else:
            result = 0
        self.sim.state.journal.add("open", node=index, result=result)
        try:
            sock.send(wire.OPEN_REPLY.pack(wire.OPEN_MAGIC, result))
        except OSError:
            result = errno.EPIPE
        if result:
            sock.close()
            return
        sock.setblocking(False)
        self._numbers += 1
        session = Session(index, sock, self._numbers)
        self.sessions[index] = session
        self.sim.watch(sock, lambda: self._readable(session))

    def _settle(self, session):
        """Handles what the node's holder sent before this open arrived, its
        close above all: the driver frees a node at close(), so an open that
        follows a close must find the node free, whichever of the two events
        the selector happens to report first."""
        while session.open:
            ready, _, _ = select.select([session.sock], [], [], 0)
            if not ready:
                return
            self._readable(session)

    def close_session(self, session, event):
        """Ends a channel: ``event`` is "close" when the host closed it and
        "reset" when the controller dropped it."""
        if not session.open:
            return
        session.open = False
        self.sim.unwatch(session.sock)
        session.sock.close()
        if self.sessions.get(session.node) is session:
            del self.sessions[session.node]
        self.sim.state.journal.add(event, node=session.node)
        for hook in self.session_closed_hooks:
            hook(session)

    def reset(self, down=0, node=None):
        """A controller reset: every channel (or that of one node) is dropped;
        the next ``down`` opens of each affected node fail with EIO."""
        for session in list(self.sessions.values()):
            if node is None or session.node == node:
                self.close_session(session, "reset")
        if down:
            for index in ([node] if node is not None else self.nodes()):
                self.sim.faults.add({"kind": "fail_open", "node": index,
                                     "count": down})

    def _readable(self, session):
        try:
            data = session.sock.recv(RECV_ROOM)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            data = b""
        if not data:
            self.close_session(session, "close")
            return
        self._handle(session, data)

    # ---- packets -----------------------------------------------------------

    def _send(self, session, data, request):
        journal = self.sim.state.journal
        try:
            session.sock.send(data)
        except OSError as e:
            journal.add("send_failed", node=session.node, error=e.errno)
            return
        entry = wire.Packet(data).describe()
        entry["to_sequence"] = request.sequence
        journal.add("reply", node=session.node, **entry)

    def _handle(self, session, data):
        request = wire.Packet(data)
        self.sim.state.journal.add("packet", node=session.node,
                                   **request.describe())
        if not request.complete:
            return  # nothing to answer: the host times out on a runt
        if (request.size & wire.SIZE_MASK) != len(data):
            self._send(session, wire.error_reply(request, wire.ERR_BAD_LENGTH),
                       request)
            return

        for f in self.inbound_filters:
            result = f(request, session)
            if result is None:
                return
            if isinstance(result, (bytes, bytearray)):
                self._send(session, bytes(result), request)
                return
            request = result

        faults = self.sim.faults
        key = dict(node=session.node, service=request.service,
                   command=request.command)
        fault = faults.take("close", **key)
        if fault:
            self.reset(down=int(fault.params.get("down", 0)), node=session.node)
            return
        if faults.take("no_reply", **key):
            self.sim.state.journal.add("dropped", node=session.node,
                                       sequence=request.sequence)
            return
        fault = faults.take("error_reply", **key)
        if fault:
            answer = wire.error_reply(request,
                                      int(fault.params.get("code", wire.ERR_FAILED)))
        else:
            answer = self.sim.dispatcher.dispatch(request, session)
        if answer is None:
            return
        for f in self.outbound_filters:
            answer = f(answer, request, session)

        fault = faults.take("wrong_sequence", **key)
        if fault:
            times = int(fault.params.get("times", 1))
            for i in range(times):
                stale = (request.sequence + 1 + i) & 0xFFFF
                if stale == request.sequence:
                    stale = (stale + 1) & 0xFFFF
                self._send(session, wire.with_sequence(answer, stale), request)
            if not fault.params.get("then_reply", True):
                return
        fault = faults.take("runt", **key)
        if fault:
            answer = answer[:max(1, min(7, int(fault.params.get("length", 4))))]
        fault = faults.take("truncate", **key)
        if fault:
            answer = answer[:max(1, int(fault.params.get("length", len(answer) - 1)))]
        self._send(session, answer, request)

    def shutdown(self):
        for session in list(self.sessions.values()):
            self.close_session(session, "reset")
        for index in list(self.listeners):
            self.remove_node(index)
