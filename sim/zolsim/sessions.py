"""The Redfish session service, on the one router (redfishhook.py) so that
it answers over HTTPS and through the BLOB store alike.

  POST   /redfish/v1/SessionService/Sessions       a new session: 201 with
         "X-Auth-Token" and "Location" (its path); 400 for a body that is no
         JSON object or that no login kind takes, 401 for refused credentials
  GET    /redfish/v1/SessionService/Sessions       the collection
  GET    /redfish/v1/SessionService/Sessions/{id}  one session
  DELETE /redfish/v1/SessionService/Sessions/{id}  ends it (204)
  GET    /html/login_cert.html                     the certificate login: a
         session for the client certificate the HTTPS connection presented
         (its common name is the user), 200 with "X-Auth-Token" and
         "Location"; 401 without a certificate or through the BLOB store

A login kind is ``sim.sessions.add_login(fn)``: ``fn(body, request)`` gets
the body as a dict and returns None (not this kind), a user name (accepted)
or an ``HttpResponse`` (refused); its ``kind`` attribute names the kind in
the listing. ``sim.sessions.end(predicate)`` ends every session the
predicate takes (a module's account removed). The built-in kind takes "UserName" and
"Password" and checks them against the accounts of host-channel security
(control operation "security", "users"); an empty pair through the BLOB
store is taken as the user "host channel" while the controller requires no
channel security (Production, or generation 4 and older); the session of another kind (app tokens, certificates) is its
module's to add.

Control operations:
  sessions       -> {"sessions": [{"id", "user", "kind", "transport"}]}
                    (tokens are not listed)
  drop_sessions  {"id": "..."} (optional; all when absent) ends sessions as
                 if they had expired
"""
import hmac
import itertools
import secrets

from . import redfishhook

COLLECTION = "/redfish/v1/SessionService/Sessions"
CERTIFICATE_LOGIN = "/html/login_cert.html"
HOST_CHANNEL_USER = "host channel"


class Session:
    def __init__(self, number, user, kind, transport):
        self.id = str(number)
        self.user = user
        self.kind = kind
        self.transport = transport
        self.token = secrets.token_hex(16)

    @property
    def location(self):
        return "%s/%s" % (COLLECTION, self.id)

    def describe(self):
        return {"id": self.id, "user": self.user, "kind": self.kind, "transport": self.transport}

    def resource(self):
        return {"@odata.id": self.location, "@odata.type": "#Session.v1_0_0.Session",
                "Id": self.id, "Name": "User Session", "UserName": self.user}


class SessionService:
    def __init__(self, sim):
        self.sim = sim
        self.sessions = {}
        self.logins = [self.password_login]
        self._numbers = itertools.count(1)

    def add_login(self, fn):
        self.logins.insert(0, fn)

    def user_for(self, token):
        for session in self.sessions.values():
            if hmac.compare_digest(session.token, token):
                return session.user
        return None

    def open(self, user, kind, transport):
        session = Session(next(self._numbers), user, kind, transport)
        self.sessions[session.id] = session
        return session

    def end(self, predicate):
        for key in [k for k, s in self.sessions.items() if predicate(s)]:
            del self.sessions[key]

    # ---- login kinds --------------------------------------------------------

    def password_login(self, body, request):
        if "UserName" not in body or "Password" not in body:
            return None
        user, password = body["UserName"], body["Password"]
        if user == "" and password == "" and self.trusts_host_channel(request):
            return HOST_CHANNEL_USER
        account = self.sim.security.users.get(user) if isinstance(user, str) else None
        if (account is None or not isinstance(password, str) or
                not hmac.compare_digest(account["password"].encode(), password.encode())):
            return redfishhook.error_response(401, "invalid credentials")
        return user

    password_login.kind = "password"

    def trusts_host_channel(self, request):
        """In its default (Production) security state the controller asks the
        host for no credentials: a host that turned channel security off logs
        in with an empty pair through the BLOB store and gets a session. A
        controller that requires channel security gives no such session."""
        return (request.transport == "blob" and request.channel is not None
                and not self.sim.security.required())

    # ---- routes -------------------------------------------------------------

    def create(self, request):
        body = request.json()
        if body is None:
            return redfishhook.error_response(400, "the body must be a JSON object")
        for login in self.logins:
            outcome = login(body, request)
            if outcome is None:
                continue
            if isinstance(outcome, (redfishhook.HttpResponse, bytes)):
                return outcome
            kind = getattr(login, "kind", login.__name__)
            session = self.open(outcome, kind, request.transport)
            return redfishhook.json_response(201, session.resource(), headers={
                "X-Auth-Token": session.token, "Location": session.location})
        return redfishhook.error_response(400, "no login of this form")

    def certificate_login(self, request):
        user = request.client_certificate
        if request.transport != "https" or not user:
            return redfishhook.error_response(401, "no client certificate")
        session = self.open(user, "certificate", request.transport)
        return redfishhook.HttpResponse(200, "<html><body>Logged in</body></html>", content_type="text/html",
                                        headers={"X-Auth-Token": session.token, "Location": session.location})

    def collection(self, request):
        members = [{"@odata.id": s.location} for s in self.sessions.values()]
        return redfishhook.json_response(200, {"@odata.id": COLLECTION, "Members": members,
                                               "Members@odata.count": len(members)})

    def get(self, request, id):
        session = self.sessions.get(id)
        if session is None:
            return redfishhook.error_response(404, "no session %s" % id)
        return redfishhook.json_response(200, session.resource())

    def delete(self, request, id):
        if self.sessions.pop(id, None) is None:
            return redfishhook.error_response(404, "no session %s" % id)
        return redfishhook.HttpResponse(204, b"", content_type=None)

    # ---- control ------------------------------------------------------------

    def op_sessions(self, args):
        return {"sessions": [s.describe() for s in self.sessions.values()]}

    def op_drop(self, args):
        if "id" in args:
            if self.sessions.pop(str(args["id"]), None) is None:
                raise ValueError("no session %s" % args["id"])
        else:
            self.sessions.clear()
        return {"sessions": len(self.sessions)}


def register(sim):
    service = SessionService(sim)
    sim.sessions = service
    router = sim.redfish
    router.add_token_check(service.user_for)
    router.route("POST", COLLECTION, service.create, auth=False)
    router.route("GET", CERTIFICATE_LOGIN, service.certificate_login, auth=False)
    router.route("GET", COLLECTION, service.collection)
    router.route("GET", COLLECTION + "/{id}", service.get)
    router.route("DELETE", COLLECTION + "/{id}", service.delete)
    sim.control.register("sessions", service.op_sessions)
    sim.control.register("drop_sessions", service.op_drop, ("id",))
