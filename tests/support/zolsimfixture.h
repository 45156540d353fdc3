#pragma once
// Starts the simulated controller (sim/zolsim) in a temporary root for one
// test, talks to its control socket and stops it again.
//
//   zolsimtest::ZolSim sim;
//   ASSERT_TRUE(sim.Start({"0,1,3", {"generation=4"}})) << sim.LastError();
//   sim.Op("fault", R"({"kind":"runt"})");
//   auto packets = sim.Journal("packet");
//
// Start() sets PEVRA_ROOT to the simulator's root, so the library finds the
// device nodes there, and the CA of the HTTPS front end in
// Root()/etc/bmc-ca.pem (HttpsPort, HttpsRequests and HttpsConnections
// reach that side; RedfishRequests the Redfish service over either
// transport); the destructor stops the simulator, removes the temporary
// directory and unsets PEVRA_ROOT again.

#include "childprocess.h"
#include "temporarydirectory.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zolsimtest {

struct ZolSimOptions
{
    std::string nodes = "0";            // device-node indexes, e.g. "0,1,3"
    std::vector<std::string> settings;  // controller fields, e.g. "generation=4"
};

struct JournalEntry
{
    int index = -1;
    std::string event;      // packet, reply, open, close, reset, dropped, ...
    int node = -1;
    int length = -1;        // bytes on the wire
    int size = -1;          // header fields
    int sequence = -1;
    int command = -1;
    int service = -1;
    int flags = -1;
    int result = -1;        // open: the errno the open handshake gave
    int toSequence = -1;    // reply: the sequence of the request answered
    std::string hex;        // the packet's bytes
    std::string by;         // https_close: who ended the connection (client, server, idle, ...)
};

// One request that reached the HTTPS front end, as the journal keeps it.
struct HttpsRequest
{
    int connection = -1;  // the front end's number of the TLS connection
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers; // in order, names as sent
    std::string head;     // request line and header lines as sent, blank line included
    std::string body;
};

// One request the Redfish service answered, over HTTPS or through the BLOB
// store, as its journal keeps it.
struct RedfishRequest
{
    std::string transport; // "https" or "blob"
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers; // in order, names as sent
    std::string body;
    int status = -1;
    std::string user;      // who the service took it for; empty: nobody
};

// One TLS connection the HTTPS front end accepted.
struct HttpsConnection
{
    int number = -1;
    std::string sni;      // empty: the client sent no server name
    std::string protocol, cipher;
    std::string clientCertificate; // common name, empty without one
};

// One line from fd, without its end: read until the line ends, the other
// side closes, or nothing has come for silenceMs. The bound is on silence,
// not on the whole line: a long answer (the journal of one command's run is
// most of a megabyte) comes slowly on a loaded machine and is still read
// whole, and only a peer that has stopped sending reaches the bound. Bytes
// after the line's end are dropped: every descriptor read here carries one
// line that matters.
inline std::string ReadLine(int fd, int silenceMs)
{
    std::string line;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, silenceMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return line;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return line;
        const char *end = static_cast<const char *>(std::memchr(buffer, '\n', static_cast<size_t>(got)));
        line.append(buffer, end ? static_cast<size_t>(end - buffer) : static_cast<size_t>(got));
        if (end)
            return line;
    }
}

// One python parent per test process (sim/zolsim --zygote) that has the
// simulator's modules imported and forks a simulator per request: a whole
// test binary starts hundreds of simulators, and the interpreter's start and
// imports were most of each start's half second. It leaves when the test
// process goes (its socket closes); its simulators stop once their parent
// is gone.
class SimulatorParent
{
public:
    static SimulatorParent &Instance()
    {
        static SimulatorParent parent;
        return parent;
    }

    // Compiled modules kept in the build tree, out of the sources.
    static void KeepCompiledModules()
    {
#ifdef PEVRA_BINARY_DIR
        setenv("PYTHONPYCACHEPREFIX", PEVRA_BINARY_DIR "/pycache", 1);
        unsetenv("PYTHONDONTWRITEBYTECODE");
#else
        setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
#endif
    }

    // A simulator with these arguments (after the script's path), its
    // standard output and error on the descriptors given; its pid, or -1
    // when the parent cannot serve (the caller then starts one itself).
    pid_t Spawn(const std::vector<std::string> &args, int stdoutFd, int stderrFd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A forked copy of the test process would share the socket and
        // could take another's answer: only the process that made the
        // parent uses it.
        if (m_socket >= 0 && m_owner != getpid())
            return -1;
        if (m_socket < 0 && !m_failed) {
            Launch();
            m_owner = getpid();
        }
        if (m_socket < 0)
            return -1;
        const std::string request = Request(args);
        int fds[2] = {stdoutFd, stderrFd};
        char control[CMSG_SPACE(sizeof fds)] = {};
        iovec iov{const_cast<char *>(request.data()), request.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr *cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof fds);
        std::memcpy(CMSG_DATA(cmsg), fds, sizeof fds);
        if (sendmsg(m_socket, &msg, MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return Broken();
        pollfd p{m_socket, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1)
            return Broken();
        char answer[256];
        const ssize_t n = recv(m_socket, answer, sizeof answer - 1, 0);
        if (n <= 0)
            return Broken();
        answer[n] = '\0';
        rapidjson::Document doc;
        doc.Parse(answer);
        if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("pid") || !doc["pid"].IsInt())
            return -1;
        return static_cast<pid_t>(doc["pid"].GetInt());
    }

private:
    SimulatorParent() = default;
    ~SimulatorParent()
    {
        if (m_socket >= 0)
            close(m_socket);
    }

    void Launch()
    {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            m_failed = true;
            return;
        }
        const char *env = std::getenv("PEVRA_SOURCE_DIR");
        std::string script = env && *env ? env : SOURCE_DIR_DEFAULT;
        script += "/sim/zolsim";
        std::string python = "/usr/bin/python3", flag = "--zygote";
        char *argv[] = {&python[0], &script[0], &flag[0], nullptr};
        const pid_t pid = fork();
        if (pid < 0) {
            close(pair[0]);
            close(pair[1]);
            m_failed = true;
            return;
        }
        if (pid == 0) {
            // No parent-death signal: it would follow the thread that made
            // the first simulator, not the process. The socket's end does.
            // dup2 leaves the copy open across exec.
            if (dup2(pair[1], 3) != 3)
                _exit(127);
            const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (null >= 0)
                dup2(null, 0);
            KeepCompiledModules();
            execv(argv[0], argv);
            _exit(127);
        }
        close(pair[1]);
        m_socket = pair[0];
    }

    pid_t Broken()
    {
        close(m_socket);
        m_socket = -1;
        m_failed = true;
        return -1;
    }

    // The request: the arguments, this process's environment and directory.
    static std::string Request(const std::vector<std::string> &args)
    {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        w.StartObject();
        w.Key("argv");
        w.StartArray();
        for (const std::string &a : args)
            w.String(a.c_str(), static_cast<rapidjson::SizeType>(a.size()));
        w.EndArray();
        w.Key("env");
        w.StartObject();
        for (char **e = environ; e && *e; ++e) {
            const char *eq = std::strchr(*e, '=');
            if (!eq)
                continue;
            w.Key(*e, static_cast<rapidjson::SizeType>(eq - *e));
            w.String(eq + 1);
        }
        w.EndObject();
        char cwd[4096];
        w.Key("cwd");
        w.String(getcwd(cwd, sizeof cwd) ? cwd : "/");
        w.EndObject();
        return std::string(buffer.GetString(), buffer.GetSize());
    }

#ifdef PEVRA_SOURCE_DIR
    static constexpr const char *SOURCE_DIR_DEFAULT = PEVRA_SOURCE_DIR;
#else
    static constexpr const char *SOURCE_DIR_DEFAULT = ".";
#endif

    std::mutex m_mutex;
    int m_socket = -1;
    pid_t m_owner = -1;
    bool m_failed = false;
};

class ZolSim
{
public:
    ZolSim() = default;
    ZolSim(const ZolSim &) = delete;
    ZolSim &operator=(const ZolSim &) = delete;
    ~ZolSim()
    {
        Stop();
        if (!m_dir.empty()) {
            RemoveTree(m_dir);
            unsetenv("PEVRA_ROOT");
        }
    }

    bool Start(const ZolSimOptions &options = ZolSimOptions())
    {
        if (m_pid > 0)
            return Fail("already started");
        if (m_dir.empty() && !MakeDirectories())
            return false;

        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return Fail(std::string("pipe: ") + std::strerror(errno));
        std::vector<std::string> args = {"/usr/bin/python3", SourceDir() + "/sim/zolsim", "--root", m_root,
                                         "--state", m_state, "--nodes", options.nodes};
        for (const std::string &s : options.settings) {
            args.push_back("--set");
            args.push_back(s);
        }
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const std::string errPath = m_state + "/zolsim.stderr";

        // Through the process's simulator parent when it can, else started
        // directly: the parent only saves the interpreter's start.
        pid_t pid = -1;
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err >= 0) {
            std::vector<std::string> simArgs(args.begin() + 2, args.end());
            pid = SimulatorParent::Instance().Spawn(simArgs, out[1], err);
            close(err);
        }
        m_fromParent = pid > 0;
        if (!m_fromParent) {
            const pid_t parent = getpid();
            pid = fork();
            if (pid < 0) {
                close(out[0]);
                close(out[1]);
                return Fail(std::string("fork: ") + std::strerror(errno));
            }
            if (pid == 0) {
                // The simulator goes when the test process goes, even on a crash.
                prctl(PR_SET_PDEATHSIG, SIGTERM);
                if (getppid() != parent)
                    _exit(127);
                dup2(out[1], 1);
                const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (errFd >= 0)
                    dup2(errFd, 2);
                SimulatorParent::KeepCompiledModules();
                execv(argv[0], argv.data());
                _exit(127);
            }
        }
        close(out[1]);
        m_pid = pid;
        m_stdout = out[0];

        const std::string line = ReadLine(m_stdout, 20000);
        if (line.compare(0, 12, "zolsim ready") != 0) {
            std::string why = "zolsim did not start (" + line + "): " + ReadFile(errPath);
            Stop();
            return Fail(why);
        }
        const size_t at = line.find(" control=");
        if (at == std::string::npos) {
            Stop();
            return Fail("ready line without control socket: " + line);
        }
        m_control = line.substr(at + 9, line.find(' ', at + 9) - (at + 9));
        m_ready = line;
        setenv("PEVRA_ROOT", m_root.c_str(), 1);
        return true;
    }

    // A "name=value" field of the ready line, or "".
    std::string ReadyField(const std::string &name) const
    {
        const std::string key = " " + name + "=";
        const size_t at = m_ready.find(key);
        if (at == std::string::npos)
            return "";
        const size_t from = at + key.size();
        return m_ready.substr(from, m_ready.find(' ', from) - from);
    }
    // The HTTPS front end on 127.0.0.1, and its test CA (also written to
    // Root()/etc/bmc-ca.pem, where the library's TLS trust looks).
    int HttpsPort() const
    {
        const std::string port = ReadyField("https");
        return port.empty() ? -1 : std::atoi(port.c_str());
    }
    std::string HttpsCaFile() const { return ReadyField("https_ca"); }
    std::string HttpsUrl(const std::string &host = "127.0.0.1") const
    {
        return "https://" + host + ":" + std::to_string(HttpsPort());
    }

    void Stop()
    {
        if (m_pid <= 0)
            return;
        if (m_fromParent) {
            // Not our child: its end shows as the end of its standard output.
            kill(m_pid, SIGTERM);
            if (!OutputEnds(10000)) {
                kill(m_pid, SIGKILL);
                OutputEnds(5000);
            }
        } else {
            testsupport::StopChild(m_pid);
        }
        m_pid = -1;
        m_fromParent = false;
        if (m_stdout >= 0)
            close(m_stdout);
        m_stdout = -1;
    }

    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    const std::string &Dir() const { return m_dir; }
    const std::string &Root() const { return m_root; }
    const std::string &StateDir() const { return m_state; }
    const std::string &LastError() const { return m_error; }
    std::string NodePath(int index) const
    {
        return m_root + "/vmfs/devices/char/vmkdriver/zrzol-d0ccb" + std::to_string(index);
    }

    // One control request: op and the members of a JSON object (as text).
    // The answer is parsed into doc; false (with LastError) unless "ok".
    bool Op(const std::string &op, const std::string &args, rapidjson::Document &doc)
    {
        std::string request = "{\"op\":\"" + op + "\"";
        const size_t open = args.find('{');
        if (open != std::string::npos && args.find_first_not_of(" \t\r\n}", open + 1) != std::string::npos)
            request += "," + args.substr(open + 1);
        else
            request += "}";
        const std::string answer = Request(request);
        doc.Parse(answer.c_str());
        if (doc.HasParseError() || !doc.IsObject())
            return Fail("bad control answer to " + request + ": " + answer);
        if (!doc.HasMember("ok") || !doc["ok"].IsTrue())
            return Fail(op + ": " + (doc.HasMember("error") && doc["error"].IsString() ? doc["error"].GetString() : answer));
        return true;
    }
    bool Op(const std::string &op, const std::string &args = "{}")
    {
        rapidjson::Document doc;
        return Op(op, args, doc);
    }

    // The array under member in the answer to an operation that reads the
    // simulator's state (the journal, the health log's model, ...), parsed
    // into doc. What could not be read throws std::runtime_error, which a
    // test reports as its failure: taken for an empty list, it would pass
    // every check that nothing was sent, having looked at nothing.
    const rapidjson::Value &ReadList(const std::string &op, const std::string &args, const char *member,
                                     rapidjson::Document &doc)
    {
        if (!Op(op, args, doc))
            throw std::runtime_error("zolsim: " + op + " could not be read: " + m_error.substr(0, 400));
        if (!doc.HasMember(member) || !doc[member].IsArray())
            throw std::runtime_error("zolsim: the answer to " + op + " holds no " + member);
        return doc[member];
    }

    // The journal's entries as the simulator gives them, of one event kind
    // (all of them with none).
    const rapidjson::Value &JournalList(const char *event, rapidjson::Document &doc)
    {
        return ReadList("journal", event ? std::string("{\"events\":[\"") + event + "\"]}" : "{}", "entries", doc);
    }

    // Shorthands for the common operations.
    bool Set(const std::string &fields) { return Op("set", fields); }
    bool Fault(const std::string &fault) { return Op("fault", fault); }
    bool ClearJournal() { return Op("clear_journal"); }

    // The journal, or only the entries of one event kind. This and the
    // readers below throw when the journal cannot be read (ReadList).
    std::vector<JournalEntry> Journal(const char *event = nullptr)
    {
        return EntriesOf<JournalEntry>(event, [](const rapidjson::Value &e, JournalEntry &j) {
            j.index = IntOf(e, "index");
            j.event = TextOf(e, "event");
            j.node = IntOf(e, "node");
            j.length = IntOf(e, "length");
            j.size = IntOf(e, "size");
            j.sequence = IntOf(e, "sequence");
            j.command = IntOf(e, "command");
            j.service = IntOf(e, "service");
            j.flags = IntOf(e, "flags");
            j.result = IntOf(e, "result");
            j.toSequence = IntOf(e, "to_sequence");
            j.hex = TextOf(e, "hex");
            j.by = TextOf(e, "by");
        });
    }

    std::vector<HttpsRequest> HttpsRequests()
    {
        return EntriesOf<HttpsRequest>("https_request", [](const rapidjson::Value &e, HttpsRequest &r) {
            r.connection = IntOf(e, "connection");
            r.method = TextOf(e, "method");
            r.target = TextOf(e, "target");
            r.version = TextOf(e, "version");
            r.head = TextOf(e, "head");
            r.body = TextOf(e, "body");
            r.headers = PairsOf(e, "headers");
        });
    }

    std::vector<RedfishRequest> RedfishRequests()
    {
        return EntriesOf<RedfishRequest>("redfish_request", [](const rapidjson::Value &e, RedfishRequest &r) {
            r.transport = TextOf(e, "transport");
            r.method = TextOf(e, "method");
            r.target = TextOf(e, "target");
            r.body = TextOf(e, "body");
            r.status = IntOf(e, "status");
            r.user = TextOf(e, "user");
            r.headers = PairsOf(e, "headers");
        });
    }

    std::vector<HttpsConnection> HttpsConnections()
    {
        return EntriesOf<HttpsConnection>("https_connection", [](const rapidjson::Value &e, HttpsConnection &c) {
            c.number = IntOf(e, "connection");
            c.sni = TextOf(e, "sni");
            c.protocol = TextOf(e, "protocol");
            c.cipher = TextOf(e, "cipher");
            c.clientCertificate = TextOf(e, "client_certificate");
        });
    }

    // Polls the journal until the predicate holds for it (the simulator sees
    // a close only after the library has made it).
    bool WaitForJournal(const std::function<bool(const std::vector<JournalEntry> &)> &done, int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (done(Journal()))
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The raw answer line to one request line; the simulator may take as
    // long over it as it keeps sending, and only half a minute of silence
    // (a hang) cuts it.
    std::string Request(const std::string &line)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return "";
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (m_control.size() >= sizeof(addr.sun_path)) {
            close(fd);
            return "";
        }
        std::memcpy(addr.sun_path, m_control.c_str(), m_control.size() + 1);
        std::string answer;
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0) {
            const std::string text = line + "\n";
            if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size()))
                answer = ReadLine(fd, 30000);
        }
        close(fd);
        return answer;
    }

    static std::vector<unsigned char> Bytes(const std::string &hex)
    {
        std::vector<unsigned char> out;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return out;
    }

private:
    // Reads the simulator's standard output to its end; false if it has
    // not ended within the time.
    bool OutputEnds(int timeoutMs)
    {
        if (m_stdout < 0)
            return true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[512];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{m_stdout, POLLIN, 0};
            const int ready = poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            const ssize_t n = read(m_stdout, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return true;
        }
    }

    bool Fail(const std::string &why)
    {
        m_error = why;
        return false;
    }

    // The journal's entries (of one event kind, or all), each filled into
    // a record of its own.
    template <typename Entry, typename Fill>
    std::vector<Entry> EntriesOf(const char *event, Fill fill)
    {
        std::vector<Entry> entries;
        rapidjson::Document doc;
        for (const auto &e : JournalList(event, doc).GetArray()) {
            entries.emplace_back();
            fill(e, entries.back());
        }
        return entries;
    }

    static int IntOf(const rapidjson::Value &v, const char *name)
    {
        return v.HasMember(name) && v[name].IsInt() ? v[name].GetInt() : -1;
    }
    // A member holding [name, value] pairs.
    static std::vector<std::pair<std::string, std::string>> PairsOf(const rapidjson::Value &v, const char *name)
    {
        std::vector<std::pair<std::string, std::string>> pairs;
        if (!v.HasMember(name) || !v[name].IsArray())
            return pairs;
        for (const auto &h : v[name].GetArray()) {
            if (h.IsArray() && h.Size() == 2 && h[0].IsString() && h[1].IsString())
                pairs.emplace_back(h[0].GetString(), h[1].GetString());
        }
        return pairs;
    }
    // Strings keep their length: Latin-1 text such as a body may hold NUL.
    static std::string TextOf(const rapidjson::Value &v, const char *name)
    {
        return v.HasMember(name) && v[name].IsString() ? std::string(v[name].GetString(), v[name].GetStringLength())
                                                       : std::string();
    }

    static std::string SourceDir()
    {
        const char *env = std::getenv("PEVRA_SOURCE_DIR");
        if (env && *env)
            return env;
#ifdef PEVRA_SOURCE_DIR
        return PEVRA_SOURCE_DIR;
#else
        return ".";
#endif
    }

    bool MakeDirectories()
    {
        if (!testsupport::MakeTemporaryDirectory("zolsim", m_dir))
            return Fail(std::string("mkdtemp: ") + std::strerror(errno));
        m_root = m_dir + "/root";
        m_state = m_dir + "/state";
        if (mkdir(m_root.c_str(), 0700) != 0 || mkdir(m_state.c_str(), 0700) != 0)
            return Fail(std::string("mkdir: ") + std::strerror(errno));
        return true;
    }

    static std::string ReadFile(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static int RemoveEntry(const char *path, const struct stat *, int, struct FTW *)
    {
        ::remove(path);
        return 0;
    }

    static void RemoveTree(const std::string &dir)
    {
        if (dir.size() > 1 && dir[0] == '/')
            nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    pid_t m_pid = -1;
    bool m_fromParent = false;
    int m_stdout = -1;
    std::string m_dir, m_root, m_state, m_control, m_error, m_ready;
};

} // namespace zolsimtest
