"""The plain service-0 commands every controller answers: status, ping and
controller information."""
from . import wire

STATUS_REPLY_SIZE = 100
INFORMATION_REPLY_SIZE = 24
PING_REPLY_SIZE = 16

# Offsets in the status reply.
STATUS_FW_MINOR = 16
STATUS_FW_MAJOR = 17
STATUS_DATE_WORD = 18
STATUS_CONTROLLER_TYPE = 68
STATUS_GENERATION = 71
STATUS_SECURITY_STATE = 72


def status(sim, request, session):
    c = sim.state.controller
    return wire.status_reply(request, c.status_word, STATUS_REPLY_SIZE, [
        (STATUS_FW_MINOR, "B", c.firmware_minor & 0xFF),
        (STATUS_FW_MAJOR, "B", c.firmware_major & 0xFF),
        (STATUS_DATE_WORD, "I", c.date_word()),
        (STATUS_CONTROLLER_TYPE, "B", c.type_byte()),
        (STATUS_GENERATION, "B", c.generation & 0xFF),
        (STATUS_SECURITY_STATE, "B", c.security_state & 0xFF),
    ])


def ping(sim, request, session):
    # The ping reply mirrors the request: header and 8 payload bytes.
    return wire.reply(request, request.payload[:8], size=PING_REPLY_SIZE)


def information(sim, request, session):
    return wire.status_reply(request, 0, INFORMATION_REPLY_SIZE)


def register(sim):
    table = sim.dispatcher
    table.register(wire.SERVICE_COMMANDS, wire.CMD_STATUS,
                   lambda r, s: status(sim, r, s))
    table.register(wire.SERVICE_COMMANDS, wire.CMD_PING,
                   lambda r, s: ping(sim, r, s))
    table.register(wire.SERVICE_COMMANDS, wire.CMD_INFORMATION,
                   lambda r, s: information(sim, r, s))
