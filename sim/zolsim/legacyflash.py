"""The legacy flash command 0x0050: only sub-function 4, the pass string."""
from . import replyfaults, wire

CMD_LEGACY_FLASH = 0x0050
REPLY_SIZE = 189
SUBFUNCTION = 8
PASS_STRING = 66
PASS_STRING_ROOM = REPLY_SIZE - PASS_STRING  # the NUL included
GET_PASS_STRING = 4

STATUS_BAD_REQUEST = 222

DEFAULT_PASS_STRING = "ZOL-PASS-0001"


class LegacyFlash:
    def __init__(self, sim):
        self.sim = sim
        self.pass_string = DEFAULT_PASS_STRING

    def handle(self, request, session):
        word = replyfaults.status_word(self.sim, session, request)
        if word is not None:
            return wire.status_reply(request, word, REPLY_SIZE)
        if request.u32(SUBFUNCTION) != GET_PASS_STRING:
            return wire.status_reply(request, STATUS_BAD_REQUEST, REPLY_SIZE)
        buf = bytearray(wire.status_reply(request, 0, REPLY_SIZE))
        text = self.pass_string.encode()
        # A text that fills its room is sent without a NUL, as a faulty
        # controller would.
        text = text[:PASS_STRING_ROOM]
        buf[PASS_STRING:PASS_STRING + len(text)] = text
        return replyfaults.cut(self.sim, session, request, bytes(buf))

    def op_set(self, args):
        text = args["pass_string"]
        if not isinstance(text, str):
            raise ValueError("pass_string must be text")
        self.pass_string = text
        return {"pass_string": text}


def register(sim):
    flash = LegacyFlash(sim)
    sim.dispatcher.register(wire.SERVICE_COMMANDS, CMD_LEGACY_FLASH, flash.handle)
    sim.control.register("set_pass_string", flash.op_set, ("pass_string",))
