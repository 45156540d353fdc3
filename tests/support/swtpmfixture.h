/*
 * Runs one swtpm child process per object and drives it through the TSS2 system API. Start makes
 * the state directory, clears old sockets, forks in Launch and polls in WaitReady; the helpers
 * work only between a successful Start and Stop. They go through Session, which connects, runs a
 * lambda and disconnects, so a lambda must not call another helper that opens a Session. Failures
 * end in Fail, which stores the text for LastError and answers false. The state directory outlives
 * Stop and goes in the destructor, so a later Start finds the same persistent objects.
 */
#pragma once
// A software TPM (swtpm) for one test: started on Unix sockets in a fresh
// state directory (no port that another test could take between choosing
// and binding it), reached through the stack's "swtpm" interface,
// stopped by its pid at the end. It also does, through the system API of
// its own short connections, what a platform does to a TPM and the layer
// under test never does: provision a signing key, load objects, set and
// trip the dictionary-attack lockout, read TPM properties.
//
//   swtpmtest::Swtpm tpm;
//   ASSERT_TRUE(tpm.Start()) << tpm.LastError();
//   setenv("PEVRA_TPM_TCTI", tpm.ConnectionString().c_str(), 1);
//
// swtpm serves one connection at a time: a helper here opens its own and
// closes it before it returns, so none is open while the code under test
// talks to the TPM.
#include "childprocess.h"
#include "temporarydirectory.h"

#include <tss2/tss2_sys.h>
#include <tss2/tss2_tctildr.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace swtpmtest {

// Owns one child process and one directory; every change of state goes through m_pid and m_dir.
class Swtpm {
public:
    // Turns off the TSS2 libraries' own log output, so expected refusals do not fill the test's
    // output. The variable stays set after the object is gone.
    Swtpm() { setenv("TSS2_LOG", "all+none", 1); }
    ~Swtpm()
    {
        // The child must end first, or it could still write into the directory while it is being
        // removed. FTW_DEPTH visits entries before their folder, which remove() needs, and
        // FTW_PHYS does not follow symbolic links.
        Stop();
        if (!m_dir.empty())
            nftw(m_dir.c_str(), &Swtpm::RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
    }
    // A copy would stop the same child and remove the same directory a second time.
    Swtpm(const Swtpm &) = delete;
    Swtpm &operator=(const Swtpm &) = delete;

    // The length check adds 5 for ".ctrl" and keeps a byte for the terminator: with the 108 bytes
    // of sun_path, a socket path of 102 characters passes (107) and one of 103 is refused (108).
    bool Start()
    {
        if (m_pid > 0)
            return Fail("already started");
        // Only the first Start makes a directory; a restart after Stop keeps it and with it the
        // TPM's stored state.
        if (m_dir.empty()) {
            if (!testsupport::MakeTemporaryDirectory("pevra-swtpm", m_dir))
                return Fail(std::string("mkdtemp: ") + std::strerror(errno));
        }
        // The stack's swtpm interface finds the control channel at the data
        // socket's path plus ".ctrl"; both must fit a socket address.
        if (SocketPath().size() + 5 >= sizeof(sockaddr_un::sun_path))
            return Fail("the socket path is too long: " + SocketPath());
        // A restart on the same state finds the last run's sockets.
        unlink(SocketPath().c_str());
        // Binding to a path that exists fails, so both names must be free. On a first start there
        // is nothing to unlink and the error is ignored.
        unlink((SocketPath() + ".ctrl").c_str());
        if (Launch() && WaitReady())
            return true;
        // Ends a child that hangs before its log is read; when WaitReady already saw it end, m_pid
        // is -1 and this does nothing.
        Stop();
        return Fail("swtpm did not start: " + ReadLog());
    }

    void Stop()
    {
        if (m_pid <= 0)
            return;
        testsupport::StopChild(m_pid);
        // Marks the child as gone, so a second Stop returns at once and Start may launch again.
        m_pid = -1;
    }

    std::string ConnectionString() const { return "swtpm:path=" + SocketPath(); }
    pid_t Pid() const { return m_pid; }
    const std::string &LastError() const { return m_error; }

    // A restricted RSA-2048 signing key (RSASSA with SHA-384) in the owner
    // hierarchy, made persistent at the handle; its public modulus and
    // exponent.
    bool ProvisionSigningKey(uint32_t handle, std::vector<uint8_t> &modulus, uint32_t &exponent)
    {
        TPM2B_PUBLIC inPublic;
        std::memset(&inPublic, 0, sizeof(inPublic));
        TPMT_PUBLIC &area = inPublic.publicArea;
        area.type = TPM2_ALG_RSA;
        area.nameAlg = TPM2_ALG_SHA256;
        // A restricted key signs only digests that the TPM itself produced, and its scheme must be
        // fixed in the template, as below.
        area.objectAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN |
                                TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_SIGN_ENCRYPT;
        area.parameters.rsaDetail.symmetric.algorithm = TPM2_ALG_NULL;
        area.parameters.rsaDetail.scheme.scheme = TPM2_ALG_RSASSA;
        area.parameters.rsaDetail.scheme.details.rsassa.hashAlg = TPM2_ALG_SHA384;
        area.parameters.rsaDetail.keyBits = 2048;
        // Zero asks for the default exponent, 65537.
        area.parameters.rsaDetail.exponent = 0;
        return Session([&](TSS2_SYS_CONTEXT *sys) {
            TPM2_HANDLE object = 0;
            TPM2B_PUBLIC outPublic;
            if (!CreatePrimary(sys, inPublic, TPM2B_AUTH{}, object, &outPublic))
                return false;
            // The owner hierarchy is authorised with an empty password, so this works as long as
            // nothing has set an owner password.
            const TSS2L_SYS_AUTH_COMMAND auths = PasswordAuth(TPM2B_AUTH{});
            TSS2_RC rc =
                Retrying([&] { return Tss2_Sys_EvictControl(sys, TPM2_RH_OWNER, object, &auths, handle, nullptr); });
            // EvictControl makes a persistent copy and leaves the transient original loaded. It is
            // flushed on success and failure alike, or it would hold one of the TPM's few object
            // slots.
            Tss2_Sys_FlushContext(sys, object);
            if (rc != 0)
                return Fail("EvictControl", rc);
            const TPM2B_PUBLIC_KEY_RSA &n = outPublic.publicArea.unique.rsa;
            modulus.assign(n.buffer, n.buffer + n.size);
            exponent = outPublic.publicArea.parameters.rsaDetail.exponent;
            // The TPM reports the default exponent as 0; the caller gets the real number, ready
            // for building a public key.
            if (exponent == 0)
                exponent = 65537;
            return true;
        });
    }

    // Loads count small objects (ECC keys, quick to make) and leaves them
    // loaded: the transient objects that a crashed user leaves behind.
    bool LoadTransientObjects(int count, const std::string &password = "")
    {
        return Session([&](TSS2_SYS_CONTEXT *sys) {
            // No handle is flushed, and objects outlive the connection because no resource manager
            // sits in between. On a failure the loop stops and the objects made so far stay
            // loaded.
            for (int i = 0; i < count; ++i) {
                TPM2_HANDLE object = 0;
                if (!CreatePrimary(sys, EccTemplate(i), Auth(password), object, nullptr))
                    return false;
            }
            return true;
        });
    }

    // The handles of the transient objects now loaded. The list is empty both when there are none
    // and when the query fails.
    std::vector<uint32_t> TransientHandles()
    {
        std::vector<uint32_t> handles;
        Session([&](TSS2_SYS_CONTEXT *sys) {
            TPMI_YES_NO more = TPM2_NO;
            TPMS_CAPABILITY_DATA data;
            const TSS2_RC rc = Tss2_Sys_GetCapability(sys, nullptr, TPM2_CAP_HANDLES, TPM2_TRANSIENT_FIRST,
                                                      TPM2_MAX_CAP_HANDLES, &more, &data, nullptr);
            if (rc != 0)
                return Fail("GetCapability", rc);
            handles.assign(data.data.handles.handle, data.data.handles.handle + data.data.handles.count);
            return true;
        });
        return handles;
    }

    // After maxTries failed authorisations the TPM locks out; recoveryTime is the seconds until
    // one failure is forgotten, lockoutRecovery the seconds before the lockout password may be
    // tried again after it failed.
    bool SetLockoutParameters(uint32_t maxTries, uint32_t recoveryTime, uint32_t lockoutRecovery)
    {
        return Session([&](TSS2_SYS_CONTEXT *sys) {
            const TSS2L_SYS_AUTH_COMMAND auths = PasswordAuth(TPM2B_AUTH{});
            const TSS2_RC rc = Retrying([&] {
                return Tss2_Sys_DictionaryAttackParameters(sys, TPM2_RH_LOCKOUT, &auths, maxTries, recoveryTime,
                                                           lockoutRecovery, nullptr);
            });
            return rc == 0 || Fail("DictionaryAttackParameters", rc);
        });
    }

    // Uses the object at the handle with a wrong password, as a dictionary
    // attack would; the TPM's answer.
    TSS2_RC UseWithPassword(uint32_t handle, const std::string &password)
    {
        TSS2_RC answer = 0;
        Session([&](TSS2_SYS_CONTEXT *sys) {
            const TSS2L_SYS_AUTH_COMMAND auths = PasswordAuth(Auth(password));
            TPM2B_DIGEST digest;
            std::memset(&digest, 0, sizeof(digest));
            // The length of a SHA-256 digest, to match the scheme below. Its zero content does not
            // matter, since the password is what is being tried.
            digest.size = 32;
            TPMT_SIG_SCHEME scheme;
            std::memset(&scheme, 0, sizeof(scheme));
            // Keys from EccTemplate carry no scheme of their own, so the command has to name one.
            scheme.scheme = TPM2_ALG_ECDSA;
            scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
            TPMT_TK_HASHCHECK ticket;
            std::memset(&ticket, 0, sizeof(ticket));
            // An empty ticket, which the TPM accepts for unrestricted keys only.
            ticket.tag = TPM2_ST_HASHCHECK;
            ticket.hierarchy = TPM2_RH_NULL;
            TPMT_SIGNATURE signature;
            answer = Retrying(
                [&] { return Tss2_Sys_Sign(sys, handle, &auths, &digest, &scheme, &ticket, &signature, nullptr); });
            // A refusal by the TPM is the result here and not an error of the helper, so LastError
            // is left alone.
            return true;
        });
        return answer;
    }

    // TPM_PT_LOCKOUT_COUNTER and the inLockout bit of TPM_PT_PERMANENT.
    bool LockoutState(uint32_t &counter, bool &inLockout)
    {
        uint32_t permanent = 0;
        // Two queries on two connections, one after the other. If the first fails the second is
        // skipped, permanent stays 0 and inLockout comes out false.
        const bool ok = Property(TPM2_PT_LOCKOUT_COUNTER, counter) && Property(TPM2_PT_PERMANENT, permanent);
        inLockout = (permanent & TPMA_PERMANENT_INLOCKOUT) != 0;
        return ok;
    }

private:
    // Opens a connection, runs body with a system API context on it and closes both again,
    // whatever body answers. The result is body's own, or false when the connection or the context
    // could not be made.
    template <typename Body> bool Session(Body body)
    {
        TSS2_TCTI_CONTEXT *tcti = nullptr;
        const std::string connection = ConnectionString();
        TSS2_RC rc = Tss2_TctiLdr_Initialize(connection.c_str(), &tcti);
        if (rc != 0)
            return Fail("TCTI " + connection, rc);
        const size_t size = Tss2_Sys_GetContextSize(0);
        // Words of 64 bits give the context its alignment, and the extra one rounds up: a size of
        // 4100 gives 512 + 1 words, 4104 bytes.
        std::unique_ptr<uint64_t[]> storage(new uint64_t[size / sizeof(uint64_t) + 1]);
        TSS2_SYS_CONTEXT *sys = reinterpret_cast<TSS2_SYS_CONTEXT *>(storage.get());
        TSS2_ABI_VERSION abi = TSS2_ABI_VERSION_CURRENT;
        rc = Tss2_Sys_Initialize(sys, size, tcti, &abi);
        bool ok = rc == 0 ? body(sys) : Fail("Sys_Initialize", rc);
        // The context uses the TCTI, so it is finalised first, and only if it was initialised.
        if (rc == 0)
            Tss2_Sys_Finalize(sys);
        Tss2_TctiLdr_Finalize(&tcti);
        return ok;
    }

    // The TPM may ask for an authorised command again (TPM_RC_RETRY).
    template <typename Send> static TSS2_RC Retrying(Send send)
    {
        TSS2_RC rc = send();
        // At most 21 sends with 20 pauses of 5 ms, about 100 ms in all; after that the caller gets
        // TPM2_RC_RETRY itself.
        for (int i = 0; i < 20 && rc == TPM2_RC_RETRY; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            rc = send();
        }
        return rc;
    }

    static TPM2B_AUTH Auth(const std::string &password)
    {
        TPM2B_AUTH auth;
        std::memset(&auth, 0, sizeof(auth));
        auth.size = static_cast<UINT16>(password.size());
        std::memcpy(auth.buffer, password.data(), password.size());
        return auth;
    }

    static TSS2L_SYS_AUTH_COMMAND PasswordAuth(const TPM2B_AUTH &password)
    {
        TSS2L_SYS_AUTH_COMMAND auths;
        std::memset(&auths, 0, sizeof(auths));
        auths.count = 1;
        // With TPM2_RS_PW the password travels as it is in the hmac field, so no session has to be
        // started first.
        auths.auths[0].sessionHandle = TPM2_RS_PW;
        auths.auths[0].hmac = password;
        return auths;
    }

    // An unrestricted ECDSA P-256 signing key; the unique field tells the
    // copies apart.
    static TPM2B_PUBLIC EccTemplate(int n)
    {
        TPM2B_PUBLIC inPublic;
        std::memset(&inPublic, 0, sizeof(inPublic));
        TPMT_PUBLIC &area = inPublic.publicArea;
        area.type = TPM2_ALG_ECC;
        area.nameAlg = TPM2_ALG_SHA256;
        // TPMA_OBJECT_NODA is left out, so wrong passwords for these keys count towards the
        // lockout that UseWithPassword trips.
        area.objectAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN |
                                TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_SIGN_ENCRYPT;
        area.parameters.eccDetail.symmetric.algorithm = TPM2_ALG_NULL;
        area.parameters.eccDetail.scheme.scheme = TPM2_ALG_NULL;
        area.parameters.eccDetail.curveID = TPM2_ECC_NIST_P256;
        area.parameters.eccDetail.kdf.scheme = TPM2_ALG_NULL;
        // Primary keys are derived from the hierarchy's seed and the template, so equal templates
        // would give the same key again.
        area.unique.ecc.x.size = 1;
        area.unique.ecc.x.buffer[0] = static_cast<BYTE>(n);
        return inPublic;
    }

    // On success object is a loaded transient handle, and flushing it or leaving it is up to the
    // caller. outPublic may be null.
    bool CreatePrimary(TSS2_SYS_CONTEXT *sys, const TPM2B_PUBLIC &inPublic, const TPM2B_AUTH &userAuth,
                       TPM2_HANDLE &object, TPM2B_PUBLIC *outPublic)
    {
        const TSS2L_SYS_AUTH_COMMAND auths = PasswordAuth(TPM2B_AUTH{});
        TPM2B_SENSITIVE_CREATE sensitive;
        std::memset(&sensitive, 0, sizeof(sensitive));
        // Becomes the password that later uses of the key must give.
        sensitive.sensitive.userAuth = userAuth;
        TPM2B_DATA outside;
        std::memset(&outside, 0, sizeof(outside));
        TPML_PCR_SELECTION pcrs;
        std::memset(&pcrs, 0, sizeof(pcrs));
        TPM2B_PUBLIC publicOut;
        std::memset(&publicOut, 0, sizeof(publicOut));
        TPM2B_CREATION_DATA creationData;
        std::memset(&creationData, 0, sizeof(creationData));
        TPM2B_DIGEST creationHash;
        std::memset(&creationHash, 0, sizeof(creationHash));
        // Going in, the size tells the room in the buffer.
        creationHash.size = sizeof(creationHash.buffer);
        TPMT_TK_CREATION ticket;
        std::memset(&ticket, 0, sizeof(ticket));
        TPM2B_NAME name;
        std::memset(&name, 0, sizeof(name));
        name.size = sizeof(name.name);
        const TSS2_RC rc = Retrying([&] {
            return Tss2_Sys_CreatePrimary(sys, TPM2_RH_OWNER, &auths, &sensitive, &inPublic, &outside, &pcrs, &object,
                                          &publicOut, &creationData, &creationHash, &ticket, &name, nullptr);
        });
        if (rc != 0)
            return Fail("CreatePrimary", rc);
        if (outPublic)
            *outPublic = publicOut;
        return true;
    }

    bool Property(uint32_t property, uint32_t &value)
    {
        return Session([&](TSS2_SYS_CONTEXT *sys) {
            TPMI_YES_NO more = TPM2_NO;
            TPMS_CAPABILITY_DATA data;
            const TSS2_RC rc =
                Tss2_Sys_GetCapability(sys, nullptr, TPM2_CAP_TPM_PROPERTIES, property, 1, &more, &data, nullptr);
            // The TPM answers with the first property at or after the one asked for, so the tag
            // must be compared. A mismatch with rc 0 reads "GetCapability property failed: 0x0".
            if (rc != 0 || data.data.tpmProperties.count < 1 ||
                data.data.tpmProperties.tpmProperty[0].property != property)
                return Fail("GetCapability property", rc);
            value = data.data.tpmProperties.tpmProperty[0].value;
            return true;
        });
    }

    std::string SocketPath() const { return m_dir + "/tpm.sock"; }

    bool Launch()
    {
        // The argument strings are built before fork, so the child need not allocate memory
        // between fork and exec.
        const std::string state = "dir=" + m_dir;
        const std::string server = "type=unixio,path=" + SocketPath();
        const std::string ctrl = "type=unixio,path=" + SocketPath() + ".ctrl";
        const std::string log = "file=" + m_dir + "/swtpm.log";
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0)
            return Fail(std::string("fork: ") + std::strerror(errno));
        if (pid == 0) {
            // swtpm goes when the test process goes, even on a crash.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent ended before prctl took effect, no signal will come; a changed parent
            // pid shows that, and the child leaves by itself.
            if (getppid() != parent)
                _exit(127);
            const int null = open("/dev/null", O_RDWR);
            // Keeps swtpm from writing to the test's output or holding its pipes open; its
            // messages go to the log file.
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            // The flags have the TPM powered up and started without commands on the control
            // channel, so the first connection can send TPM commands at once. Without
            // "--terminate" swtpm keeps running when a connection closes.
            execlp("swtpm", "swtpm", "socket", "--tpm2", "--tpmstate", state.c_str(), "--server", server.c_str(),
                   "--ctrl", ctrl.c_str(), "--log", log.c_str(), "--flags", "not-need-init,startup-clear",
                   static_cast<char *>(nullptr));
            // Reached only when exec failed. _exit skips the exit handlers and stdio buffers
            // copied from the test process; WaitReady then sees the child end.
            _exit(127);
        }
        m_pid = pid;
        // True means only that the fork worked; whether swtpm runs is for WaitReady to find out.
        return true;
    }

    // Connects and hangs up at once, as a probe left open would block the next connection.
    static bool Accepts(const std::string &path)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        const bool connected = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
        close(fd);
        return connected;
    }

    // Ready once both sockets accept; false when swtpm ended first, or
    // after a bound that only a hang reaches.
    bool WaitReady()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // waitpid has reaped the child, so its pid may be reused; forgetting it keeps Stop
                // from signalling another process.
                m_pid = -1;
                return false;
            }
            if (Accepts(SocketPath()) && Accepts(SocketPath() + ".ctrl"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // At most the first 4096 bytes of the log, eight reads of 512, to keep the error message
    // short.
    std::string ReadLog() const
    {
        std::string text;
        FILE *file = std::fopen((m_dir + "/swtpm.log").c_str(), "r");
        if (!file)
            return "(no log)";
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0 && text.size() < 4096)
            text.append(buffer, n);
        std::fclose(file);
        return text;
    }

    // Answers false, so callers can record the reason and return in one statement.
    bool Fail(const std::string &why)
    {
        m_error = why;
        return false;
    }
    // The code is shown in hexadecimal, for example "EvictControl failed: 0x922" for
    // TPM2_RC_RETRY.
    bool Fail(const std::string &what, TSS2_RC rc)
    {
        char code[16];
        std::snprintf(code, sizeof(code), "0x%X", rc);
        return Fail(what + " failed: " + code);
    }

    // The nftw callback; a non-zero answer, when an entry cannot be removed, ends the walk there.
    static int RemoveOne(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

    // Above zero while a child is running or not yet reaped, otherwise -1.
    pid_t m_pid = -1;
    std::string m_dir;
    std::string m_error;
};

} // namespace swtpmtest
