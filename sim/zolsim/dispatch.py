"""The command table: handlers registered by (service, command number).

A handler is called as ``handler(request, session)`` with the decoded
``wire.Packet`` (after every inbound filter) and the connection's
``hostchannel.Session``; it returns the whole reply packet as bytes, or None
to send nothing. A service may also get one catch-all handler (the health
log of service 17 belongs to another module).
"""
from . import wire


class CommandError(Exception):
    """Raised by a handler to answer with the channel error reply."""

    def __init__(self, code=wire.ERR_FAILED):
        super().__init__("command failed (%08X)" % code)
        self.code = code


class Dispatcher:
    def __init__(self):
        self._commands = {}
        self._services = {}

    def register(self, service, command, handler):
        key = (service, command & 0x7FFF)
        if key in self._commands:
            raise ValueError("command %04X of service %d registered twice"
                             % (command, service))
        self._commands[key] = handler

    def register_service(self, service, handler):
        if service in self._services:
            raise ValueError("service %d registered twice" % service)
        self._services[service] = handler

    def handles(self, service, command):
        return ((service, command & 0x7FFF) in self._commands
                or service in self._services)

    def dispatch(self, request, session):
        handler = self._commands.get((request.service, request.command & 0x7FFF))
        if handler is None:
            handler = self._services.get(request.service)
        if handler is None:
            return wire.error_reply(request, wire.ERR_UNKNOWN_COMMAND)
        try:
            return handler(request, session)
        except CommandError as e:
            return wire.error_reply(request, e.code)
