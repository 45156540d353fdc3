"""The infrastructure manager's server settings: the document through which
the manager hands the agent a request (BaselineUri, its InstallState and,
for a scheduled stage and deploy, its InstallSchedule), where the agent
reads it in both address sets ("<system>/zrserversettings/
firmwaredriverbaselinesettings/", as dataservice_fixture places the
fixture). The document is an ordinary
resource of the data service (dataservice.py): the agent's own writes to
it (its state push) land there as well.

Control operation:
  server_settings   {"members": an object merged into the document, objects
                    member by member, null removes; "schedule_in_seconds": n
                    sets InstallSchedule.DateTime n seconds after the
                    controller's clock as Managers/1/DateTime answers it (a
                    set text, else the current UTC time)} -> {"body"}; an
                    absent document starts from the fixture
                    sim/fixtures/dataservice/firmwaredriverbaselinesettings.json
"""
import datetime
import json
import os

from . import dataservice, managers

AFTER = ("dataservice", "managers")
PATHS = tuple(system + "zrserversettings/firmwaredriverbaselinesettings/" for system in dataservice.SYSTEMS)
FIXTURE = os.path.join(dataservice.FIXTURE_DIR, "firmwaredriverbaselinesettings.json")


def parse_time(text):
    """The controller's clock text as an aware date-time; a text without a
    zone is taken as UTC, as the simulator's clock is."""
    moment = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    return moment if moment.tzinfo else moment.replace(tzinfo=datetime.timezone.utc)


def time_text(moment):
    return moment.astimezone(datetime.timezone.utc).replace(microsecond=0).isoformat().replace("+00:00", "Z")


class ServerSettings:
    def __init__(self, sim):
        self.sim = sim

    def document(self):
        resource = self.sim.dataservice.resources.get(dataservice.key_of(PATHS[0]))
        if resource is not None and isinstance(resource.body, dict):
            return resource.body
        with open(FIXTURE, encoding="utf-8") as f:
            return json.load(f)

    def controller_time(self):
        current = self.sim.managers.date_time
        if current is managers.CURRENT_TIME:
            return datetime.datetime.now(datetime.timezone.utc)
        if not isinstance(current, str) or not current:
            raise ValueError("the controller's clock has no date-time to schedule from")
        return parse_time(current)

    def op_server_settings(self, args):
        members = args.get("members") or {}
        if not isinstance(members, dict):
            raise ValueError("members must be a JSON object")
        body = dataservice.merged(self.document(), members)
        delay = args.get("schedule_in_seconds")
        if delay is not None:
            if not isinstance(delay, int) or isinstance(delay, bool):
                raise ValueError("schedule_in_seconds must be a whole number")
            when = self.controller_time() + datetime.timedelta(seconds=delay)
            schedule = dict(body.get("InstallSchedule") or {})
            schedule["DateTime"] = time_text(when)
            body["InstallSchedule"] = schedule
        for path in PATHS:
            self.sim.dataservice.put(path, body)
        return {"body": body}


def register(sim):
    settings = ServerSettings(sim)
    sim.control.register("server_settings", settings.op_server_settings, ("members", "schedule_in_seconds"))
