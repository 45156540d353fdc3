"""Faults of the HTTPS front end: each changes the next response(s) of the
web service (``count`` as for every fault; the node, service and command
filters do not apply here).

Kinds and their parameters:
  https_status          answer ``status`` (any number, also 99 or 1000) with
                        ``reason`` (default from the status) and a small JSON
                        body; ``location`` adds a Location header (a 308
                        without one points at the same path on this server)
  https_status_line     replace the status line by ``line`` (default
                        "HTTP/2 200 OK")
  https_header_no_colon insert the header line ``line`` (default
                        "X-Broken-Header") after the status line
  https_chunked         send the body in chunks of ``chunk`` bytes (default
                        4) under "Transfer-Encoding: ``transfer_encoding``"
                        (default "chunked"), each size line followed by
                        ``extension`` (e.g. ";name=value"); no Content-Length
  https_close_mid_body  send the head and ``sent`` bytes of the body (default
                        half of it), then close the connection
  https_no_keep_alive   answer without a Connection header and close after it
  https_raw             send exactly the concatenation of ``parts``, a list
                        of [text, count] pairs (text as Latin-1, repeated
                        count times), then close
  https_reset           carry the request out, then reset the connection:
                        no byte of an answer and no TLS close, as a
                        controller whose web service fails after the work
  https_stall           stop ``at`` one point of the exchange and send nothing
                        more, holding the connection until the client goes:
                        "handshake" (the connection is accepted, the TLS
                        handshake never answered), "answer" (the request is
                        read, no byte answered), "headers" (the status line
                        and the first header line), "body" (the head and
                        ``sent`` bytes of the body, default half of it)
  https_no_length       answer without Content-Length or chunked coding,
                        the body delimited by the close: the status line's
                        version replaced by ``version`` (default kept),
                        "Connection: ``connection``" (default "close"; "" for
                        none), and the connection closed after the body
  https_idle_close      after this answer, close the connection without a
                        TLS close once it has waited ``idle`` seconds
                        (default 0) for the next request, as a controller's
                        idle time-out does; the answer still tells the client
                        to keep the connection
  https_trickle         send the answer as a slow or hostile controller
                        does: the head and ``sent`` bytes of the body
                        (default 0) at once (with ``from`` "head", nothing),
                        the rest ``piece`` bytes at a time (default 1), one
                        piece every ``pause`` seconds (default 0.1); only an
                        answer to a request whose target begins with ``path``
                        (default any) and, with ``method``, of that method,
                        with ``body``, whose body holds that text
"""
import socket
import struct
import time

from . import redfishhook

# Each kind with the parameters it takes besides the common filters.
KINDS = {
    "https_status": ("status", "reason", "location"),
    "https_status_line": ("line",),
    "https_header_no_colon": ("line",),
    "https_chunked": ("chunk", "extension", "transfer_encoding"),
    "https_close_mid_body": ("sent",),
    "https_no_keep_alive": (),
    "https_raw": ("parts",),
    "https_reset": (),
    "https_stall": ("at", "sent"),
    "https_no_length": ("version", "connection"),
    "https_idle_close": ("idle",),
    "https_trickle": ("from", "sent", "piece", "pause", "path", "method", "body"),
}
STALL_POINTS = ("handshake", "answer", "headers", "body")
MORE_REASONS = {99: "Too Low", 308: "Permanent Redirect", 403: "Forbidden", 1000: "Too High"}


class Outcome:
    """What goes out: the bytes, whether the connection closes after them,
    whether they are a whole response that may get a Connection header, and
    the fault kinds used."""

    def __init__(self, data):
        self.data = data
        self.close = False
        self.framed = True
        self.fault = []
        # After the bytes: hold the connection until the client goes, or
        # close it once it has waited this many seconds for a request.
        self.hold = False
        self.idle_close = None
        # Instead of the bytes: the connection is reset (reset_connection).
        self.reset = False
        # The parameters of a trickle that sends the bytes, or None.
        self.trickle = None


def split(data):
    head, _, body = data.partition(b"\r\n\r\n")
    return head.split(b"\r\n"), body


def join(lines, body):
    return b"\r\n".join(lines) + b"\r\n\r\n" + body


def without(lines, name):
    name = name.lower().encode()
    return [l for l in lines if l.split(b":", 1)[0].strip().lower() != name]


def reset_connection(sock):
    """Makes the close of ``sock`` a TCP reset; the name the journal gives
    whoever ended the connection."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    return "reset"


def status_response(front, request, params):
    status = int(params.get("status", 500))
    reason = params.get("reason") or redfishhook.REASONS.get(status) or MORE_REASONS.get(status, "Status")
    headers = {}
    location = params.get("location")
    if location is None and status == 308:
        location = "https://127.0.0.1:%d%s" % (front.port, request.target)
    if location is not None:
        headers["Location"] = location
    body = ('{"error": {"code": %d}}' % status).encode()
    lines = ["HTTP/1.1 %d %s" % (status, reason), "Content-Type: application/json"]
    lines += ["%s: %s" % item for item in headers.items()]
    lines.append("Content-Length: %d" % len(body))
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


def chunked(data, params):
    lines, body = split(data)
    size = max(1, int(params.get("chunk", 4)))
    extension = str(params.get("extension", "")).encode("latin-1")
    lines = without(without(lines, "Content-Length"), "Transfer-Encoding")
    lines.append(("Transfer-Encoding: %s" % params.get("transfer_encoding", "chunked")).encode("latin-1"))
    coded = b""
    for at in range(0, len(body), size):
        piece = body[at:at + size]
        coded += b"%x" % len(piece) + extension + b"\r\n" + piece + b"\r\n"
    coded += b"0" + extension + b"\r\n\r\n"
    return join(lines, coded)


def stall_at_handshake(front):
    """Whether the next connection is to stall before its handshake (taken
    on the main loop, where the connection is accepted)."""
    return front.sim.faults.take("https_stall", accept=lambda f: f.params.get("at") == "handshake") is not None


def stalled(data, params):
    """The bytes sent before a stall in the answer."""
    at = params.get("at", "answer")
    if at not in STALL_POINTS:
        raise ValueError("https_stall: at must be one of %s" % ", ".join(STALL_POINTS))
    if at == "answer":
        return b""
    if at == "headers":
        first = data.index(b"\r\n") + 2
        return data[:data.index(b"\r\n", first) + 2]
    lines, body = split(data)
    return join(lines, body[:int(params.get("sent", len(body) // 2))])


def without_length(data, params):
    lines, body = split(data)
    lines = without(without(without(lines, "Content-Length"), "Transfer-Encoding"), "Connection")
    version = params.get("version")
    if version:
        lines[0] = str(version).encode("latin-1") + lines[0][lines[0].index(b" "):]
    connection = params.get("connection", "close")
    if connection:
        lines.append(("Connection: %s" % connection).encode("latin-1"))
    return join(lines, body)


def trickle(tls, data, params):
    """Sends data at the pace of an https_trickle fault."""
    piece = max(1, int(params.get("piece", 1)))
    pause = float(params.get("pause", 0.1))
    at = 0
    if params.get("from", "body") != "head":
        at = min(len(data), data.index(b"\r\n\r\n") + 4 + int(params.get("sent", 0)))
    tls.sendall(data[:at])
    while at < len(data):
        time.sleep(pause)
        tls.sendall(data[at:at + piece])
        at += piece


def trickles(params, request):
    """Whether an https_trickle fault's filters take the request."""
    return (request.target.startswith(str(params.get("path", "")))
            and params.get("method", request.method) == request.method
            and str(params.get("body", "")) in request.body.decode("latin-1"))


def apply(front, request, data):
    take = front.sim.faults.take
    outcome = Outcome(data)

    def used(kind):
        fault = take(kind)
        if fault is not None:
            outcome.fault.append(kind)
        return fault

    fault = used("https_raw")
    if fault is not None:
        outcome.data = b"".join(str(text).encode("latin-1") * int(count)
                                for text, count in fault.params.get("parts", []))
        outcome.close = True
        outcome.framed = False
        return outcome
    fault = used("https_reset")
    if fault is not None:
        outcome.data = b""
        outcome.close = True
        outcome.framed = False
        outcome.reset = True
        return outcome
    fault = used("https_status")
    if fault is not None:
        outcome.data = status_response(front, request, fault.params)
    fault = used("https_status_line")
    if fault is not None:
        lines, body = split(outcome.data)
        lines[0] = str(fault.params.get("line", "HTTP/2 200 OK")).encode("latin-1")
        outcome.data = join(lines, body)
    fault = used("https_header_no_colon")
    if fault is not None:
        lines, body = split(outcome.data)
        lines.insert(1, str(fault.params.get("line", "X-Broken-Header")).encode("latin-1"))
        outcome.data = join(lines, body)
    fault = used("https_chunked")
    if fault is not None:
        outcome.data = chunked(outcome.data, fault.params)
    fault = used("https_no_keep_alive")
    if fault is not None:
        outcome.close = True
    fault = used("https_no_length")
    if fault is not None:
        outcome.data = without_length(outcome.data, fault.params)
        outcome.framed = False
        outcome.close = True
    fault = used("https_idle_close")
    if fault is not None:
        outcome.idle_close = float(fault.params.get("idle", 0))
    fault = take("https_trickle", accept=lambda f: trickles(f.params, request))
    if fault is not None:
        outcome.fault.append("https_trickle")
        outcome.trickle = fault.params
    fault = front.sim.faults.take("https_stall", accept=lambda f: f.params.get("at") != "handshake")
    if fault is not None:
        outcome.fault.append("https_stall")
        outcome.data = stalled(outcome.data, fault.params)
        outcome.framed = False
        outcome.hold = True
    fault = used("https_close_mid_body")
    if fault is not None:
        lines, body = split(outcome.data)
        sent = int(fault.params.get("sent", len(body) // 2))
        outcome.data = join(lines, body[:sent])
        outcome.close = True
        outcome.framed = False
    return outcome


def register(sim):
    for kind, params in KINDS.items():
        sim.faults.declare(kind, *params)
