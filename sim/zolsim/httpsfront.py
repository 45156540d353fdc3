"""The controller's web service: HTTPS on 127.0.0.1, a port chosen at start.

One thread per connection does the TLS and the reading and writing; every
request is answered on the simulator's main loop (handed over through a
queue and a wake-up socket), so the Redfish service and the models behind it
see one thread, whether a request came over HTTPS or through the BLOB store.
Requests go to the HTTPS-only handlers (``sim.https.add_handler(fn)``, for
routes such as the health log's) and then to ``sim.redfish.handle``, the
handler the BLOB store calls too.

At start the module makes a test CA and a server certificate for
"localhost", 127.0.0.1 and ::1, and writes the CA to ``R/etc/bmc-ca.pem``
under the root, one of the controller trust files the host's TLS socket
verifies servers against, and to ``S/https-ca.pem``. The ready line gets
``https=PORT https_ca=PATH``.

Every connection (number, SNI name, protocol, cipher, client certificate)
and every request (method, target, headers in order, the request head as
sent, the body) goes into the journal: events ``https_connection``,
``https_request``, ``https_response``, ``https_stall``, ``https_close`` and
``https_handshake_failed``.

Control operation:
  https  {"certificate": "ca"|"other"|"self"|"wrong_name",
          "keep_alive": true, "connection_header": "Keep-Alive"}
         -> {"port", "ca", "certificate" (PEM of the server certificate in
            use), "keep_alive", "connection_header"}
  "other" is signed by a CA the host does not know, "wrong_name" by the test
  CA for "other.example" only. With keep_alive (the default) a response
  carries "Connection: <connection_header>" and the connection stays open;
  without, it carries no Connection header and is closed after the response.
  A request with "Connection: close" is always answered and then closed.

A connection the answer leaves open waits SOCKET_TIMEOUT seconds for the
next request, and so does a stalled one for the client to go.

Faults: see httpsfaults.py.
"""
import ipaddress
import os
import queue
import socket
import ssl
import sys
import threading
import time
import traceback

from cryptography import x509
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

from . import httpsfaults, redfishhook, security

HEAD_LIMIT = 64 * 1024
BODY_LIMIT = 64 * 1024 * 1024
SOCKET_TIMEOUT = 30
IDENTITIES = ("ca", "other", "self", "wrong_name")
CA_FILE_UNDER_ROOT = "etc/bmc-ca.pem"


class Request:
    """A request as read off the connection."""

    def __init__(self, raw, head, body):
        self.raw = raw
        self.head = head
        self.body = body
        lines = head.decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        self.method = parts[0] if parts else ""
        self.target = parts[1] if len(parts) > 1 else ""
        self.version = parts[2] if len(parts) > 2 else ""
        self.headers = []
        for line in lines[1:]:
            if line:
                name, _, value = line.partition(":")
                self.headers.append([name, value.strip()])

    def header(self, name):
        for key, value in self.headers:
            if key.strip().lower() == name.lower():
                return value
        return None

    def wants_close(self):
        """Whether any Connection header lists "close"."""
        return any(key.strip().lower() == "connection" and
                   "close" in [v.strip().lower() for v in value.split(",")]
                   for key, value in self.headers)


class Pending:
    """A request waiting for the main loop's answer."""

    def __init__(self, connection, request, client_certificate=None):
        self.connection = connection
        self.request = request
        # Common name of the certificate the client presented, or None.
        self.client_certificate = client_certificate
        self.answer = None
        self.done = threading.Event()


def name(common_name):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "zolsim"),
                      x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def server_extensions(dns_names, addresses):
    alternatives = [x509.DNSName(n) for n in dns_names]
    alternatives += [x509.IPAddress(ipaddress.ip_address(a)) for a in addresses]
    return ((x509.SubjectAlternativeName(alternatives), False),
            (x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), False))


class HttpsFront:
    def __init__(self, sim):
        self.sim = sim
        self.handlers = []
        self.keep_alive = True
        self.connection_header = "Keep-Alive"
        self.identity = "ca"
        self._numbers = 0
        self._numbers_lock = threading.Lock()
        self._context = None
        self._identities = {}
        self._other_ca = None
        self._queue = queue.Queue()

        key = security.new_ec_key()
        self.ca = (key, security.issue(name("zolsim HTTPS test CA"), key,
                                       name("zolsim HTTPS test CA"), key, ca=True))
        self.ca_path = sim.state.path("https-ca.pem")
        with open(self.ca_path, "wb") as f:
            f.write(security.pem(self.ca[1]))
        root_ca = os.path.join(sim.root, CA_FILE_UNDER_ROOT)
        os.makedirs(os.path.dirname(root_ca), exist_ok=True)
        with open(root_ca, "wb") as f:
            f.write(security.pem(self.ca[1]))

        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.listener.setblocking(False)
        self.port = self.listener.getsockname()[1]
        self._wake_read, self._wake_write = socket.socketpair()
        self._wake_read.setblocking(False)
        sim.watch(self.listener, self._accept)
        sim.watch(self._wake_read, self._answer_pending)

    def add_handler(self, fn):
        """``fn(request)`` gets a ``redfishhook.HttpRequest`` and returns an
        ``HttpResponse``, raw response bytes, or None to pass."""
        self.handlers.insert(0, fn)

    # ---- certificates -------------------------------------------------------

    def _identity(self, kind):
        found = self._identities.get(kind)
        if found is not None:
            return found
        key = security.new_ec_key()
        subject = name("zolsim web service")
        extensions = server_extensions(["localhost"], ["127.0.0.1", "::1"])
        if kind == "self":
            certificate = security.issue(subject, key, subject, key, extensions=extensions)
        elif kind == "other":
            if self._other_ca is None:
                other_key = security.new_ec_key()
                other = name("zolsim unknown CA")
                self._other_ca = (other_key, security.issue(other, other_key, other, other_key, ca=True))
            certificate = security.issue(subject, key, self._other_ca[1].subject, self._other_ca[0],
                                         extensions=extensions)
        else:
            if kind == "wrong_name":
                extensions = server_extensions(["other.example"], [])
            certificate = security.issue(subject, key, self.ca[1].subject, self.ca[0],
                                         extensions=extensions)
        base = self.sim.state.path("https-server-%s" % kind)
        with open(base + ".crt", "wb") as f:
            f.write(security.pem(certificate))
        security.write_private(base + ".key", security.pem(key))
        self._identities[kind] = (base + ".crt", base + ".key")
        return self._identities[kind]

    def context(self):
        if self._context is None:
            certificate, key = self._identity(self.identity)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.minimum_version = ssl.TLSVersion.TLSv1_2
            context.load_cert_chain(certificate, key)
            # Client certificates of the host-channel test CA are accepted,
            # none is required.
            self.sim.security.ca()
            context.load_verify_locations(self.sim.security.ca_path())
            context.verify_mode = ssl.CERT_OPTIONAL
            context.sni_callback = self._server_name
            self._context = context
        return self._context

    @staticmethod
    def _server_name(tls, server_name, context):
        tls.zolsim_sni = server_name

    # ---- connections (accepted on the main loop, served by threads) ---------

    def _accept(self):
        try:
            sock, _ = self.listener.accept()
        except (BlockingIOError, InterruptedError):
            return
        with self._numbers_lock:
            self._numbers += 1
            number = self._numbers
        sock.setblocking(True)
        sock.settimeout(SOCKET_TIMEOUT)
        # The TLS 1.3 session tickets go out in a small segment of their own
        # right after the handshake; with Nagle's algorithm the answer then
        # waits for the client's delayed acknowledgement (40 ms a request).
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        context = self.context()
        if httpsfaults.stall_at_handshake(self):
            threading.Thread(target=self._stall_before_handshake, args=(number, sock),
                             name="https-%d" % number, daemon=True).start()
            return
        threading.Thread(target=self._serve, args=(number, sock, context),
                         name="https-%d" % number, daemon=True).start()

    def _journal(self, event, **fields):
        self.sim.state.journal.add(event, **fields)

    def _stall_before_handshake(self, number, sock):
        self._journal("https_stall", connection=number, at="handshake")
        by, held = self._hold(sock)
        sock.close()
        self._journal("https_close", connection=number, by=by, held=held)

    @staticmethod
    def _hold(sock):
        """Reads and drops what comes until the client goes: who ended it
        and after how many seconds."""
        started = time.monotonic()
        try:
            while sock.recv(65536):
                pass
            by = "client"
        except (OSError, ssl.SSLError) as e:
            by = "error: %s" % e
        return by, round(time.monotonic() - started, 3)

    def _serve(self, number, sock, context):
        try:
            tls = context.wrap_socket(sock, server_side=True)
        except (ssl.SSLError, OSError) as e:
            self._journal("https_handshake_failed", connection=number, error=str(e))
            sock.close()
            return
        peer = tls.getpeercert()
        client = None
        if peer:
            client = dict(part[0] for part in peer.get("subject", ())).get("commonName")
        self._journal("https_connection", connection=number,
                      sni=getattr(tls, "zolsim_sni", None), protocol=tls.version(),
                      cipher=tls.cipher()[0], client_certificate=client)
        buffered = bytearray()
        by = "server"
        idle = None
        held = None
        try:
            while True:
                try:
                    tls.settimeout(SOCKET_TIMEOUT if idle is None else idle)
                    request = self._read_request(tls, buffered)
                except TimeoutError:
                    if idle is None:
                        raise
                    by = "idle"
                    break
                tls.settimeout(SOCKET_TIMEOUT)
                if request is None:
                    by = "client"
                    break
                if isinstance(request, bytes):
                    tls.sendall(request)
                    break
                pending = Pending(number, request, client)
                self._queue.put(pending)
                self._wake_write.send(b"x")
                pending.done.wait()
                data, close, outcome = pending.answer
                if data and outcome is not None and outcome.trickle is not None:
                    httpsfaults.trickle(tls, data, outcome.trickle)
                elif data:
                    tls.sendall(data)
                if outcome is not None and outcome.reset:
                    by = httpsfaults.reset_connection(tls)
                    break
                if outcome is not None and outcome.hold:
                    self._journal("https_stall", connection=number, sent=len(data))
                    by, held = self._hold(tls)
                    break
                if close:
                    break
                idle = outcome.idle_close if outcome is not None else None
                if idle is not None and idle <= 0:
                    by = "idle"
                    break
        except (OSError, ssl.SSLError) as e:
            by = "error: %s" % e
        try:
            if by == "server":
                tls.unwrap()
        except (OSError, ssl.SSLError, ValueError):
            pass
        # An idle close sends no TLS close, as a controller's time-out does;
        # the entry follows the close, so a test waiting for it meets a
        # connection that has gone.
        tls.close()
        if held is None:
            self._journal("https_close", connection=number, by=by)
        else:
            self._journal("https_close", connection=number, by=by, held=held)

    @staticmethod
    def _read_request(tls, buffered):
        """The next request, raw bytes of an error answer, or None when the
        client has closed."""
        while b"\r\n\r\n" not in buffered:
            if len(buffered) > HEAD_LIMIT:
                return error_answer(431, "request head too large")
            chunk = tls.recv(65536)
            if not chunk:
                return None
            buffered.extend(chunk)
        end = buffered.index(b"\r\n\r\n") + 4
        head = bytes(buffered[:end])
        probe = Request(head, head, b"")
        if probe.header("Transfer-Encoding") is not None:
            return error_answer(501, "chunked requests are not served")
        length_text = probe.header("Content-Length") or "0"
        if not length_text.isdigit() or int(length_text) > BODY_LIMIT:
            return error_answer(400, "bad Content-Length")
        length = int(length_text)
        while len(buffered) < end + length:
            chunk = tls.recv(65536)
            if not chunk:
                return None
            buffered.extend(chunk)
        body = bytes(buffered[end:end + length])
        del buffered[:end + length]
        return Request(head + body, head, body)

    # ---- answers (main loop) -------------------------------------------------

    def _answer_pending(self):
        try:
            self._wake_read.recv(4096)
        except (BlockingIOError, InterruptedError):
            pass
        while True:
            try:
                pending = self._queue.get_nowait()
            except queue.Empty:
                return
            try:
                pending.answer = self.answer(pending.connection, pending.request,
                                             pending.client_certificate)
            except Exception:  # the connection must get an answer whatever failed
                traceback.print_exc(file=sys.stderr)
                pending.answer = (error_answer(500, "simulator failure"), True, None)
            pending.done.set()

    def answer(self, connection, request, client_certificate=None):
        self._journal("https_request", connection=connection, method=request.method,
                      target=request.target, version=request.version, headers=request.headers,
                      head=request.head.decode("latin-1"), body=request.body.decode("latin-1"),
                      body_length=len(request.body))
        data = None
        parsed = redfishhook.parse(request.raw, "https")
        if parsed is not None:
            for handler in self.handlers:
                response = handler(parsed)
                if response is not None:
                    data = response if isinstance(response, bytes) else response.encode()
                    break
        if data is None:
            data = self.sim.redfish.handle(request.raw, transport="https",
                                           client_certificate=client_certificate)
            if not data:
                self._journal("https_response", connection=connection, status=None,
                              length=0, close=True, fault=["http_script"])
                return b"", True, None
        outcome = httpsfaults.apply(self, request, data)
        close = outcome.close or not self.keep_alive or request.wants_close()
        data = outcome.data
        if outcome.framed:
            data = with_header(data, "Connection", None if close else self.connection_header)
        self._journal("https_response", connection=connection, status=redfishhook.status_of(data),
                      length=len(data), close=close, fault=outcome.fault)
        return data, close, outcome

    # ---- control -------------------------------------------------------------

    def configure(self, args):
        kind = args.get("certificate")
        if kind is not None:
            if kind not in IDENTITIES:
                raise ValueError("certificate must be one of %s" % ", ".join(IDENTITIES))
            self.identity = kind
            self._context = None
        if "keep_alive" in args:
            if not isinstance(args["keep_alive"], bool):
                raise ValueError("keep_alive must be true or false")
            self.keep_alive = args["keep_alive"]
        if "connection_header" in args:
            self.connection_header = str(args["connection_header"])
        unknown = set(args) - {"certificate", "keep_alive", "connection_header"}
        if unknown:
            raise ValueError("unknown parameter %s" % ", ".join(sorted(unknown)))
        certificate, _ = self._identity(self.identity)
        return {"port": self.port, "ca": self.ca_path, "certificate": certificate,
                "identity": self.identity, "keep_alive": self.keep_alive,
                "connection_header": self.connection_header}

    def shutdown(self):
        self.sim.unwatch(self.listener)
        self.listener.close()


def error_answer(status, text):
    return redfishhook.json_response(status, {"error": text}).encode()


def split(data):
    head, sep, body = data.partition(b"\r\n\r\n")
    return head, sep, body


def with_header(data, header, value):
    """The response with every ``header`` line replaced by one of ``value``
    (none when value is None)."""
    head, sep, body = split(data)
    lines = [l for l in head.split(b"\r\n")
             if l.split(b":", 1)[0].strip().lower() != header.lower().encode()]
    if value is not None:
        lines.append(("%s: %s" % (header, value)).encode("latin-1"))
    return b"\r\n".join(lines) + sep + body


def register(sim):
    front = HttpsFront(sim)
    sim.https = front
    sim.ready_fields.extend(["https=%d" % front.port, "https_ca=%s" % front.ca_path])
    sim.control.register("https", front.configure, ("certificate", "keep_alive", "connection_header"))
    sim.shutdown_hooks.append(front.shutdown)
