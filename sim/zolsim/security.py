"""The controller's side of host-channel security.

Controllers of generation 5 and later present a certificate and an ephemeral
P-384 key signed with it, agree on an AES-256-GCM channel key with the host,
log the channel in by password or by client certificate and from then on
speak the encrypted frame for every service-0 command but status,
certificate, key agreement and ping. Older generations know none of the
security commands.

Per connection (``Session.extra["security"]``) the module keeps the
ephemeral key, the channel key, both nonces, the key-agreement hash and the
session token. Requests are decrypted by an inbound filter before they reach
the command table, replies encrypted by an outbound filter.

The packet layouts below are written from the frame layouts themselves,
never taken from the agent's headers.

Control operations:
  security        {"profile": "ca"|"self"|"factory",
                   "users": {"name": {"password": "...", "privileges": n}}}
                  -> the settings, the CA file and the channels' sessions
  client_cert     {"name": "...", "trusted": true, "key": "ec"|"rsa"}
                  -> {"certificate": path, "key": path} (PEM, key unencrypted)
Faults: bad_key_signature (the signature over the ECDH key does not verify),
tamper_reply (one byte of an encrypted reply flipped after sealing; param
"offset", counted from the first encrypted byte), refuse_login (the next
password or certificate login is refused whatever its credentials),
unsealed_reply (a reply that should be sealed goes out in the clear; param
"as": "status" relabels it as a status reply, "error" sends a bare error
reply instead).
"""
import datetime
import hashlib
import hmac
import os
import secrets
import struct

from cryptography import x509
from cryptography.exceptions import InvalidSignature, InvalidTag
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.hazmat.primitives.asymmetric.utils import Prehashed
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.x509.oid import NameOID

from . import wire
from .dispatch import CommandError

CMD_LOGIN = 0x0078            # password login (u32 0) and logout (u32 1)
CMD_CERTIFICATE = 0x0140
CMD_KEY_AGREEMENT = 0x0141
CMD_CERTIFICATE_LOGIN = 0x014A

# Service-0 commands that always travel in the clear.
PLAIN_COMMANDS = (0x0002, CMD_CERTIFICATE, CMD_KEY_AGREEMENT, 0x0FFF)

FLAG_ENCRYPTED = 0x01
TAG_SIZE = 16
TOKEN_SIZE = 32
NONCE_SIZE = 12
NONCE_BLOCK = 16

# Certificate reply (3602 bytes).
CERT_REPLY_SIZE = 3602
CERT_LENGTH_AT, CERT_AT, CERT_ROOM = 12, 14, 3072
KEY_LENGTH_AT, KEY_AT, KEY_ROOM = 3086, 3088, 256
SIG_LENGTH_AT, SIG_AT, SIG_ROOM = 3344, 3346, 256

# Key agreement: request 901 bytes, reply 28.
KA_REQUEST_SIZE = 901
KA_HOST_KEY_LENGTH_AT, KA_HOST_KEY_AT, KA_HOST_KEY_ROOM = 8, 10, 272
KA_NONCE_AT = 884
KA_REPLY_SIZE = 28
KA_REPLY_NONCE_AT = 12

# Password login and logout: request 268 bytes, reply 56.
LOGIN_REQUEST_SIZE = 268
LOGIN_OPERATION_AT = 8        # 0 login, 1 logout
LOGIN_USER_AT, LOGIN_PASSWORD_AT, LOGIN_FIELD = 12, 140, 128
LOGIN_REPLY_SIZE = 56
LOGIN_PRIVILEGES_AT, LOGIN_TOKEN_AT = 20, 24

# Certificate login: request 3600 bytes, reply 44.
CL_REQUEST_SIZE = 3600
CL_CERT_LENGTH_AT, CL_SIG_LENGTH_AT = 16, 20
CL_SIG_AT, CL_SIG_ROOM = 24, 512
CL_CERT_AT, CL_CERT_ROOM = 536, 3064
CL_REPLY_SIZE = 44
CL_TOKEN_AT = 12

# Status words of refused security commands.
STATUS_REFUSED = 0x0000000D
STATUS_BAD_REQUEST = 0x00000016

# The issuer of the factory-default certificate; the deployment may change it
# (the host reads the same variable).
FACTORY_ISSUER_VARIABLE = "PEVRA_ZOL_FACTORY_ISSUER"
BUILT_IN_FACTORY_ISSUER = ("C=ZZ, ST=Unset, L=Factory, O=Zol Management Controller, "
                           "OU=Factory Default, CN=Zol Default Issuer")

NAME_ATTRIBUTES = {
    "C": NameOID.COUNTRY_NAME, "ST": NameOID.STATE_OR_PROVINCE_NAME,
    "L": NameOID.LOCALITY_NAME, "O": NameOID.ORGANIZATION_NAME,
    "OU": NameOID.ORGANIZATIONAL_UNIT_NAME, "CN": NameOID.COMMON_NAME,
}

KDF_LABEL = b"KIVO_KDF"
KDF_CONTEXT = b"Zol and Server"
PROFILES = ("ca", "self", "factory")


def should_encrypt(service, command):
    return service == wire.SERVICE_COMMANDS and (command & 0x7FFF) not in PLAIN_COMMANDS


def derive_channel_key(secret):
    """SHA-384 of the secret keys one HMAC-SHA-512 over the counter-mode
    block; the first 32 bytes are the AES-256 key."""
    block = (struct.pack("<I", 1) + KDF_LABEL + b"\x00" + KDF_CONTEXT
             + struct.pack("<I", 512))
    assert len(block) == 31
    key = hashlib.sha384(secret).digest()
    return hmac.new(key, block, hashlib.sha512).digest()[:32]


def name_from_text(text):
    """An X.509 name from its one-line form "C=US, ST=..., CN=...", in the
    order written (values with commas are not supported)."""
    parts = []
    for part in text.split(", "):
        key, sep, value = part.partition("=")
        if not sep or key not in NAME_ATTRIBUTES:
            raise ValueError("unsupported name part %r" % part)
        parts.append(x509.NameAttribute(NAME_ATTRIBUTES[key], value))
    return x509.Name(parts)


def factory_issuer():
    return os.environ.get(FACTORY_ISSUER_VARIABLE) or BUILT_IN_FACTORY_ISSUER


def cstring(data):
    return bytes(data).split(b"\x00", 1)[0].decode("utf-8", "replace")


def pem(value):
    if isinstance(value, x509.Certificate):
        return value.public_bytes(serialization.Encoding.PEM)
    return value.private_bytes(serialization.Encoding.PEM,
                               serialization.PrivateFormat.PKCS8,
                               serialization.NoEncryption())


def write_private(path, data):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(data)


def issue(subject, key, issuer_name, issuer_key, ca=False, days=30, extensions=()):
    """A certificate for the key; ``extensions`` adds (extension, critical)
    pairs."""
    now = datetime.datetime.utcnow()
    builder = (x509.CertificateBuilder()
               .subject_name(subject).issuer_name(issuer_name)
               .public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(now - datetime.timedelta(days=1))
               .not_valid_after(now + datetime.timedelta(days=days))
               .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    if ca:
        builder = builder.add_extension(
            x509.KeyUsage(digital_signature=True, content_commitment=False,
                          key_encipherment=False, data_encipherment=False,
                          key_agreement=False, key_cert_sign=True, crl_sign=True,
                          encipher_only=False, decipher_only=False), critical=True)
    for extension, critical in extensions:
        builder = builder.add_extension(extension, critical=critical)
    return builder.sign(issuer_key, hashes.SHA384())


def new_ec_key():
    return ec.generate_private_key(ec.SECP384R1())


def sign_digest(key, digest, algorithm):
    if isinstance(key, rsa.RSAPrivateKey):
        return key.sign(digest, padding.PKCS1v15(), Prehashed(algorithm))
    return key.sign(digest, ec.ECDSA(Prehashed(algorithm)))


def verify_digest(public_key, signature, digest, algorithm):
    try:
        if isinstance(public_key, rsa.RSAPublicKey):
            public_key.verify(signature, digest, padding.PKCS1v15(), Prehashed(algorithm))
        elif isinstance(public_key, ec.EllipticCurvePublicKey):
            public_key.verify(signature, digest, ec.ECDSA(Prehashed(algorithm)))
        else:
            return False
        return True
    except (InvalidSignature, ValueError):
        return False


def issued_by(certificate, ca_certificate):
    """Whether the certificate names the CA as issuer and carries its
    signature (the library here predates a helper for it)."""
    if certificate.issuer != ca_certificate.subject:
        return False
    key = ca_certificate.public_key()
    try:
        if isinstance(key, rsa.RSAPublicKey):
            key.verify(certificate.signature, certificate.tbs_certificate_bytes,
                       padding.PKCS1v15(), certificate.signature_hash_algorithm)
        else:
            key.verify(certificate.signature, certificate.tbs_certificate_bytes,
                       ec.ECDSA(certificate.signature_hash_algorithm))
        return True
    except (InvalidSignature, ValueError, TypeError):
        return False


class ChannelSecurity:
    """What one connection has agreed with the host."""

    def __init__(self):
        self.ephemeral = None      # the controller's ECDH key for this channel
        self.cipher = None         # AESGCM with the channel key
        self.recv_nonce = None     # bytearray(12): the host's send nonce
        self.send_nonce = None     # bytearray(12)
        self.agreement_hash = b""
        self.token = bytes(TOKEN_SIZE)
        self.user = None

    @property
    def keyed(self):
        return self.cipher is not None

    @property
    def logged_in(self):
        return self.token[0] != 0

    @staticmethod
    def _advance(nonce):
        counter = struct.unpack_from("<I", nonce, 8)[0]
        struct.pack_into("<I", nonce, 8, (counter + 1) & 0xFFFFFFFF)

    def open_request(self, data):
        """(plain packet bytes, token) of an encrypted request, or None when
        it does not authenticate. The nonce moves on either way."""
        nonce = bytes(self.recv_nonce)
        self._advance(self.recv_nonce)
        size = struct.unpack_from("<H", data, 0)[0] & wire.SIZE_MASK
        if size != len(data) or size < wire.HEADER_SIZE + TOKEN_SIZE + TAG_SIZE:
            return None
        try:
            plain = self.cipher.decrypt(nonce, bytes(data[wire.HEADER_SIZE:size]), None)
        except InvalidTag:
            return None
        body, token = plain[:-TOKEN_SIZE], plain[-TOKEN_SIZE:]
        _, sequence, command, service, flags = wire.HEADER.unpack_from(data)
        packet = wire.header(wire.HEADER_SIZE + len(body), sequence, command, service,
                             flags & ~FLAG_ENCRYPTED) + body
        return packet, token

    def seal_reply(self, data):
        """The reply in the encrypted frame: header in the clear with the
        size raised by the tag, payload encrypted, tag behind it."""
        nonce = bytes(self.send_nonce)
        self._advance(self.send_nonce)
        data = bytes(data)
        sealed = self.cipher.encrypt(nonce, data[wire.HEADER_SIZE:], None)
        size, sequence, command, service, flags = wire.HEADER.unpack_from(data)
        return wire.header(size + TAG_SIZE, sequence, command, service,
                           flags | FLAG_ENCRYPTED) + sealed


class Security:
    def __init__(self, sim):
        self.sim = sim
        self.profile = "ca"
        self.users = {}
        self._ca = None            # (key, certificate) of the test CA
        self._other_ca = None      # a CA the controller does not trust
        self._server = {}          # profile -> (key, certificate)

    # ---- settings and certificates ----------------------------------------

    @property
    def controller(self):
        return self.sim.state.controller

    def supported(self):
        return self.controller.generation >= 5

    def required(self):
        return self.supported() and self.controller.security_state > 3

    def ca(self):
        if self._ca is None:
            key = new_ec_key()
            name = x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "zolsim"),
                              x509.NameAttribute(NameOID.COMMON_NAME, "zolsim test CA")])
            self._ca = (key, issue(name, key, name, key, ca=True))
            with open(self.ca_path(), "wb") as f:
                f.write(pem(self._ca[1]))
        return self._ca

    def ca_path(self):
        return self.sim.state.path("hostchannel-ca.pem")

    def server_identity(self):
        identity = self._server.get(self.profile)
        if identity is not None:
            return identity
        key = new_ec_key()
        subject = x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "zolsim"),
                             x509.NameAttribute(NameOID.COMMON_NAME, "zolsim controller")])
        if self.profile == "self":
            certificate = issue(subject, key, subject, key)
        elif self.profile == "factory":
            issuer_key = new_ec_key()
            certificate = issue(subject, key, name_from_text(factory_issuer()), issuer_key)
        else:
            ca_key, ca_certificate = self.ca()
            certificate = issue(subject, key, ca_certificate.subject, ca_key)
        identity = (key, certificate)
        self._server[self.profile] = identity
        return identity

    def client_certificate(self, args):
        name = str(args.get("name", "host"))
        if args.get("trusted", True):
            ca_key, ca_certificate = self.ca()
        else:
            if self._other_ca is None:
                key = new_ec_key()
                other = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "untrusted CA")])
                self._other_ca = (key, issue(other, key, other, key, ca=True))
            ca_key, ca_certificate = self._other_ca
        kind = args.get("key", "ec")
        if kind == "rsa":
            key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        elif kind == "ec":
            key = new_ec_key()
        else:
            raise ValueError("key must be ec or rsa")
        subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
        certificate = issue(subject, key, ca_certificate.subject, ca_key)
        base = self.sim.state.path("client-%s" % "".join(c for c in name if c.isalnum()))
        with open(base + ".crt", "wb") as f:
            f.write(pem(certificate))
        write_private(base + ".key", pem(key))
        return {"certificate": base + ".crt", "key": base + ".key"}

    def configure(self, args):
        profile = args.get("profile")
        if profile is not None:
            if profile not in PROFILES:
                raise ValueError("profile must be one of %s" % ", ".join(PROFILES))
            self.profile = profile
        users = args.get("users")
        if users is not None:
            if not isinstance(users, dict):
                raise ValueError("users must be an object")
            self.users = {str(k): {"password": str(v.get("password", "")),
                                   "privileges": int(v.get("privileges", 0x1FF))}
                          for k, v in users.items()}
        self.ca()  # so that the file named below exists
        sessions = []
        for session in self.sim.hostchannel.sessions.values():
            state = session.extra.get("security")
            if state is not None:
                sessions.append({"node": session.node, "keyed": state.keyed,
                                 "logged_in": state.logged_in, "user": state.user,
                                 "token": state.token.hex()})
        return {"profile": self.profile, "users": sorted(self.users),
                "ca": self.ca_path(), "factory_issuer": factory_issuer(),
                "sessions": sessions}

    # ---- helpers ------------------------------------------------------------

    @staticmethod
    def state_of(session):
        state = session.extra.get("security")
        if state is None:
            state = session.extra["security"] = ChannelSecurity()
        return state

    def journal(self, event, session, **fields):
        self.sim.state.journal.add(event, node=session.node, **fields)

    def _legacy_check(self, request):
        if not self.supported():
            raise_unknown(request)

    # ---- commands -----------------------------------------------------------

    def certificate(self, request, session):
        self._legacy_check(request)
        state = self.state_of(session)
        key, certificate = self.server_identity()
        state.ephemeral = new_ec_key()
        point = state.ephemeral.public_key().public_bytes(
            serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
        signature = sign_digest(key, hashlib.sha512(point).digest(), hashes.SHA512())
        if self.sim.faults.take("bad_key_signature", node=session.node):
            signature = bytearray(signature)
            signature[len(signature) // 2] ^= 0x5A
            signature = bytes(signature)
        der = certificate.public_bytes(serialization.Encoding.DER)
        buf = bytearray(wire.status_reply(request, 0, CERT_REPLY_SIZE))
        struct.pack_into("<H", buf, CERT_LENGTH_AT, len(der))
        buf[CERT_AT:CERT_AT + len(der)] = der
        struct.pack_into("<H", buf, KEY_LENGTH_AT, len(point))
        buf[KEY_AT:KEY_AT + len(point)] = point
        struct.pack_into("<H", buf, SIG_LENGTH_AT, len(signature))
        buf[SIG_AT:SIG_AT + len(signature)] = signature
        assert len(der) <= CERT_ROOM and len(signature) <= SIG_ROOM and len(buf) == CERT_REPLY_SIZE
        return bytes(buf)

    def key_agreement(self, request, session):
        self._legacy_check(request)
        state = self.state_of(session)
        data = request.data
        length = request.u16(KA_HOST_KEY_LENGTH_AT)
        if (state.ephemeral is None or len(data) != KA_REQUEST_SIZE
                or not 0 < length <= KA_HOST_KEY_ROOM):
            return wire.status_reply(request, STATUS_BAD_REQUEST, KA_REPLY_SIZE)
        try:
            host_key = ec.EllipticCurvePublicKey.from_encoded_point(
                ec.SECP384R1(), data[KA_HOST_KEY_AT:KA_HOST_KEY_AT + length])
            secret = state.ephemeral.exchange(ec.ECDH(), host_key)
        except ValueError:
            return wire.status_reply(request, STATUS_BAD_REQUEST, KA_REPLY_SIZE)
        block = secrets.token_bytes(NONCE_SIZE) + secrets.token_bytes(NONCE_BLOCK - NONCE_SIZE)
        reply = wire.status_reply(request, 0, KA_REPLY_SIZE)
        reply = reply[:KA_REPLY_NONCE_AT] + block + reply[KA_REPLY_NONCE_AT + NONCE_BLOCK:]
        # A new channel key starts a new session: whatever was logged in
        # under the old one is gone.
        state.cipher = AESGCM(derive_channel_key(secret))
        state.recv_nonce = bytearray(data[KA_NONCE_AT:KA_NONCE_AT + NONCE_SIZE])
        state.send_nonce = bytearray(block[:NONCE_SIZE])
        state.agreement_hash = hashlib.sha384(data[8:KA_REQUEST_SIZE] + reply[8:KA_REPLY_SIZE]).digest()
        state.token = bytes(TOKEN_SIZE)
        state.user = None
        state.ephemeral = None
        self.journal("key_agreement", session)
        return reply

    def _new_token(self):
        token = bytearray(secrets.token_bytes(TOKEN_SIZE))
        token[0] = token[0] or 1   # a zero first byte means "not logged in"
        return bytes(token)

    def login(self, request, session):
        self._legacy_check(request)
        state = self.state_of(session)
        if not state.keyed:
            # Credentials never cross the channel in the clear.
            raise_denied()
        operation = request.u32(LOGIN_OPERATION_AT)
        if operation == 1:
            ok = state.logged_in and session.extra.get("request_token") == state.token
            self.journal("logout", session, user=state.user, result=0 if ok else STATUS_REFUSED)
            if not ok:
                return wire.status_reply(request, STATUS_REFUSED, LOGIN_REPLY_SIZE)
            state.token = bytes(TOKEN_SIZE)
            state.user = None
            return wire.status_reply(request, 0, LOGIN_REPLY_SIZE)
        if operation != 0 or len(request.data) < LOGIN_REQUEST_SIZE:
            return wire.status_reply(request, STATUS_BAD_REQUEST, LOGIN_REPLY_SIZE)
        user = cstring(request.data[LOGIN_USER_AT:LOGIN_USER_AT + LOGIN_FIELD])
        password = cstring(request.data[LOGIN_PASSWORD_AT:LOGIN_PASSWORD_AT + LOGIN_FIELD])
        account = self.users.get(user)
        refused = self.sim.faults.take("refuse_login", node=session.node)
        ok = not refused and account is not None and hmac.compare_digest(
            account["password"].encode(), password.encode())
        self.journal("login", session, kind="password", user=user,
                     result=0 if ok else STATUS_REFUSED)
        if not ok:
            return wire.status_reply(request, STATUS_REFUSED, LOGIN_REPLY_SIZE)
        state.token = self._new_token()
        state.user = user
        buf = bytearray(wire.status_reply(request, 0, LOGIN_REPLY_SIZE, [
            (LOGIN_PRIVILEGES_AT, "I", account["privileges"] & 0xFFFFFFFF)]))
        buf[LOGIN_TOKEN_AT:LOGIN_TOKEN_AT + TOKEN_SIZE] = state.token
        return bytes(buf)

    def certificate_login(self, request, session):
        self._legacy_check(request)
        state = self.state_of(session)
        if not state.keyed:
            raise_denied()
        data = request.data
        cert_length = request.u32(CL_CERT_LENGTH_AT)
        sig_length = request.u32(CL_SIG_LENGTH_AT)
        user, ok = None, False
        if (len(data) >= CL_REQUEST_SIZE and 0 < cert_length <= CL_CERT_ROOM
                and 0 < sig_length <= CL_SIG_ROOM):
            try:
                certificate = x509.load_der_x509_certificate(
                    bytes(data[CL_CERT_AT:CL_CERT_AT + cert_length]))
                user = certificate.subject.rfc4514_string()
                ok = (issued_by(certificate, self.ca()[1]) and verify_digest(
                    certificate.public_key(), bytes(data[CL_SIG_AT:CL_SIG_AT + sig_length]),
                    state.agreement_hash, hashes.SHA384()))
            except ValueError:
                ok = False
        if self.sim.faults.take("refuse_login", node=session.node):
            ok = False
        self.journal("login", session, kind="certificate", user=user,
                     result=0 if ok else STATUS_REFUSED)
        if not ok:
            return wire.status_reply(request, STATUS_REFUSED, CL_REPLY_SIZE)
        state.token = self._new_token()
        state.user = user
        buf = bytearray(wire.status_reply(request, 0, CL_REPLY_SIZE))
        buf[CL_TOKEN_AT:CL_TOKEN_AT + TOKEN_SIZE] = state.token
        return bytes(buf)

    # ---- the frame ------------------------------------------------------------

    def _refuse(self, request, session, state):
        answer = wire.error_reply(request, wire.ERR_ACCESS_DENIED)
        return state.seal_reply(answer) if state.keyed else answer

    def inbound(self, request, session):
        """Opens encrypted requests; refuses what the controller's security
        state does not allow."""
        session.extra.pop("request_token", None)
        if not should_encrypt(request.service, request.command) or not self.supported():
            return request
        state = self.state_of(session)
        if not state.keyed:
            if self.required():
                self.journal("refused", session, sequence=request.sequence,
                             why="security required")
                return wire.error_reply(request, wire.ERR_ACCESS_DENIED)
            return request
        if not request.flags & FLAG_ENCRYPTED:
            self.journal("refused", session, sequence=request.sequence, why="not encrypted")
            return self._refuse(request, session, state)
        opened = state.open_request(request.data)
        if opened is None:
            self.journal("refused", session, sequence=request.sequence, why="decryption failed")
            return self._refuse(request, session, state)
        packet, token = opened
        plain = wire.Packet(packet)
        entry = {"sequence": plain.sequence, "command": plain.command,
                 "service": plain.service, "size": plain.size, "length": len(packet)}
        login = (plain.command & 0x7FFF) in (CMD_LOGIN, CMD_CERTIFICATE_LOGIN)
        if not login:
            entry["hex"] = packet.hex()   # login requests carry credentials
        entry["logged_in_token"] = any(token)
        self.journal("decrypted", session, **entry)
        if login:
            session.extra["request_token"] = token
            return plain
        if state.logged_in:
            if not hmac.compare_digest(token, state.token):
                self.journal("refused", session, sequence=plain.sequence, why="wrong token")
                return self._refuse(plain, session, state)
        elif self.required():
            self.journal("refused", session, sequence=plain.sequence, why="not logged in")
            return self._refuse(plain, session, state)
        return plain

    def _fit_for_sealing(self, answer, request, session):
        """A sealed reply must fit 4096 bytes with its tag. Replies padded to
        a fixed size lose padding that carries nothing; one that would lose
        content is answered with an error instead."""
        room = wire.MAX_PACKET - TAG_SIZE
        if len(answer) <= room:
            return answer
        if not any(answer[room:]):
            buf = bytearray(answer[:room])
            struct.pack_into("<H", buf, 0, room)
            return bytes(buf)
        self.journal("unsealable", session, sequence=request.sequence, length=len(answer))
        return wire.error_reply(request, wire.ERR_FAILED)

    def outbound(self, answer, request, session):
        state = session.extra.get("security")
        if state is None or not state.keyed or len(answer) < wire.HEADER_SIZE:
            return answer
        _, _, command, service, _ = wire.HEADER.unpack_from(answer)
        if not should_encrypt(service, command):
            return answer
        answer = self._fit_for_sealing(answer, request, session)
        fault = self.sim.faults.take("unsealed_reply", node=session.node,
                                     service=service, command=request.command)
        if fault:
            # Left in the clear, as an intruder on the channel would answer:
            # under a plain-class command ("status") or as a bare error reply.
            if fault.params.get("as", "status") == "error":
                return wire.error_reply(request, wire.ERR_FAILED)
            buf = bytearray(answer)
            struct.pack_into("<H", buf, 4, wire.CMD_STATUS | wire.REPLY_BIT)
            return bytes(buf)
        sealed = state.seal_reply(answer)
        fault = self.sim.faults.take("tamper_reply", node=session.node,
                                     service=service, command=request.command)
        if fault:
            at = wire.HEADER_SIZE + int(fault.params.get("offset", 0))
            sealed = bytearray(sealed)
            sealed[min(at, len(sealed) - 1)] ^= 0x01
            sealed = bytes(sealed)
        return sealed


def raise_unknown(request):
    raise CommandError(wire.ERR_UNKNOWN_COMMAND)


def raise_denied():
    raise CommandError(wire.ERR_ACCESS_DENIED)


def register(sim):
    security = Security(sim)
    sim.security = security
    table = sim.dispatcher
    for command, handler in ((CMD_CERTIFICATE, security.certificate),
                             (CMD_KEY_AGREEMENT, security.key_agreement),
                             (CMD_LOGIN, security.login),
                             (CMD_CERTIFICATE_LOGIN, security.certificate_login)):
        table.register(wire.SERVICE_COMMANDS, command, handler)
    sim.hostchannel.inbound_filters.append(security.inbound)
    sim.hostchannel.outbound_filters.append(security.outbound)
    sim.faults.declare("bad_key_signature")
    sim.faults.declare("tamper_reply", "offset")
    sim.faults.declare("refuse_login")
    sim.faults.declare("unsealed_reply", "as")
    sim.control.register("security", security.configure, ("profile", "users"))
    sim.control.register("client_cert", security.client_certificate,
                         ("name", "trusted", "key"))
