"""Packet layouts of the host channel, as the controller side speaks them.

These constants are written here from the packet layouts and never taken from
the agent's headers, so that a layout fault on either side fails a test.
"""
import struct

HEADER = struct.Struct("<HHHBB")  # size, sequence, command, service, flags
HEADER_SIZE = 8
MAX_PACKET = 4096
SIZE_MASK = 0x3FFF  # the host sends size & 0x3FFF bytes
REPLY_BIT = 0x8000
ERROR_COMMAND = 0xFFFF

SERVICE_COMMANDS = 0
SERVICE_HEALTH_LOG = 17

CMD_STATUS = 0x0002
CMD_INFORMATION = 0x0124
CMD_PING = 0x0FFF

# Error-reply codes (u32 at offset 8 of a reply with command 0xFFFF).
ERR_FAILED = 0xFFFF0001
ERR_UNKNOWN_COMMAND = 0xFFFF0002
ERR_BAD_LENGTH = 0xFFFF0003
ERR_ACCESS_DENIED = 0xFFFF0004

# Open handshake of the socket stand-in for the driver's device node: right
# after accepting a connection the simulator sends one 8-byte packet, the
# magic and the errno that open() would have given (0 = opened).
OPEN_MAGIC = b"ZOPN"
OPEN_REPLY = struct.Struct("<4sI")


class Packet:
    """A received packet: the raw bytes and its decoded header."""

    def __init__(self, data):
        self.data = bytes(data)
        if len(self.data) >= HEADER_SIZE:
            (self.size, self.sequence, self.command, self.service,
             self.flags) = HEADER.unpack_from(self.data)
        else:
            self.size = self.sequence = self.command = 0
            self.service = self.flags = 0

    @property
    def complete(self):
        return len(self.data) >= HEADER_SIZE

    @property
    def payload(self):
        return self.data[HEADER_SIZE:]

    def u8(self, offset):
        return self.data[offset] if offset < len(self.data) else 0

    def u16(self, offset):
        if offset + 2 > len(self.data):
            return 0
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        if offset + 4 > len(self.data):
            return 0
        return struct.unpack_from("<I", self.data, offset)[0]

    def describe(self):
        return {"length": len(self.data), "size": self.size,
                "sequence": self.sequence, "command": self.command,
                "service": self.service, "flags": self.flags,
                "hex": self.data.hex()}


def header(size, sequence, command, service, flags=0):
    return HEADER.pack(size & 0xFFFF, sequence & 0xFFFF, command & 0xFFFF,
                       service & 0xFF, flags & 0xFF)


def reply(request, body=b"", size=None):
    """A reply to ``request``: its sequence, its command with bit 15 set.

    ``body`` is everything after the header; ``size`` pads (with zeros) the
    reply to a fixed length, as the controller's fixed reply buffers are.
    """
    body = bytes(body)
    if size is not None:
        if len(body) > size - HEADER_SIZE:
            raise ValueError("reply body longer than the reply")
        body = body + bytes(size - HEADER_SIZE - len(body))
    total = HEADER_SIZE + len(body)
    return header(total, request.sequence, request.command | REPLY_BIT,
                  request.service) + body


def status_reply(request, status, size, fields=()):
    """A fixed-size reply with the status word at offset 8 and more fields.

    ``fields`` is a list of (offset, struct format, value).
    """
    buf = bytearray(reply(request, size=size))
    struct.pack_into("<I", buf, 8, status)
    for offset, fmt, value in fields:
        struct.pack_into("<" + fmt, buf, offset, value)
    return bytes(buf)


def error_reply(request, code):
    return header(12, request.sequence, ERROR_COMMAND, request.service) + \
        struct.pack("<I", code & 0xFFFFFFFF)


def with_sequence(data, sequence):
    buf = bytearray(data)
    if len(buf) >= 4:
        struct.pack_into("<H", buf, 2, sequence & 0xFFFF)
    return bytes(buf)
