#pragma once
// Shared by the tests of the controller access commands: the controller
// library's calls behind the app-account service answered as a test says
// and journalled, an adapter whose controller client only records what it
// is told, and standard input fed from a text for the console prompts.
#include "logentries.h"

#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "runtime/apptokennames.h"
#include "shared/zolseven.h"
#include "zol/norvaadapter.h"
#include "zol/redfishlib.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace accesstest {

typedef std::vector<std::string> Journal;

inline std::string text(const zrsrv::String &s) { return std::string(s.GetText(), s.GetLength()); }

// The library as the test scripts it. Every call is journalled with the
// texts it was given; the application key is only checked, never written.
class ScriptedLibrary : public CZOLSevenLibrary
{
public:
    explicit ScriptedLibrary(Journal &journal) : m_journal(journal) { CZOLSeven::setLibraryForTests(this); }
    ~ScriptedLibrary() override { CZOLSeven::setLibraryForTests(nullptr); }

    int detectZol(const zrsrv::String &hostAppId, int32_t &controllerType, int32_t &securityState) override
    {
        m_journal.push_back("detect " + idCheck(hostAppId));
        controllerType = type;
        securityState = 3;
        return detectCode;
    }
    int readyToUse() override
    {
        m_journal.push_back("ready");
        return readyCode;
    }
    int appIdExistsInTPM(const zrsrv::String &hostAppId, bool &exists) override
    {
        m_journal.push_back("exists " + idCheck(hostAppId));
        exists = tokenStored;
        return existsCode;
    }
    int generateAndSaveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                                const zrsrv::String &salt, const zrsrv::String &userName,
                                const zrsrv::String &password) override
    {
        return credentialCall("generate", hostAppId, hostAppName, salt, userName, password, generateCode);
    }
    int reactivateAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                           const zrsrv::String &salt, const zrsrv::String &userName,
                           const zrsrv::String &password) override
    {
        return credentialCall("reactivate", hostAppId, hostAppName, salt, userName, password, reactivateCode);
    }
    int removeAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                       const zrsrv::String &salt) override
    {
        m_journal.push_back("remove " + identity(hostAppId, hostAppName, salt));
        return removeCode;
    }

    int detectCode = 0;
    int32_t type = 7;
    int readyCode = 0;
    int existsCode = 0;
    bool tokenStored = false;
    int generateCode = 0;
    int reactivateCode = 0;
    int removeCode = 0;

private:
    int credentialCall(const char *call, const zrsrv::String &id, const zrsrv::String &name, const zrsrv::String &salt,
                       const zrsrv::String &userName, const zrsrv::String &password, int code)
    {
        m_journal.push_back(std::string(call) + " " + identity(id, name, salt) + " " + text(userName) + "/" +
                            text(password));
        return code;
    }
    static std::string idCheck(const zrsrv::String &id)
    {
        return text(id) == text(AgentHostAppId()) ? "id" : "other-id:" + text(id);
    }
    static std::string identity(const zrsrv::String &id, const zrsrv::String &name, const zrsrv::String &salt)
    {
        return idCheck(id) + " " + text(name) + (text(salt) == text(AgentApplicationKey()) ? " key" : " other-key");
    }

    Journal &m_journal;
};

// A controller client that takes no part but the notices the commands
// give the adapter.
class NoticeClient : public CRedfishLib
{
public:
    explicit NoticeClient(Journal &journal)
        : CRedfishLib(QString(), QString(), true, QString(), QString(), QString(), Start::MaterialOnly),
          m_journal(journal)
    {
    }
    bool isZolTypeDetected() override { return true; }
    bool isZolSevenOrLater() override { return true; }
    void setAppAccountCreated(bool created) override
    {
        m_journal.push_back(std::string("adapter created ") + (created ? "true" : "false"));
    }
    void setAppAccountRemoved(bool removed) override
    {
        m_journal.push_back(std::string("adapter removed ") + (removed ? "true" : "false"));
    }

private:
    Journal &m_journal;
};

class NoticeAdapter : public CNORVAAdapter
{
public:
    explicit NoticeAdapter(Journal &journal)
        : CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, true), m_journal(journal)
    {
    }
    int getSecurityState(QString &state) override
    {
        m_journal.push_back("adapter security state");
        state = QStringLiteral("SecureStandard");
        return 0;
    }

protected:
    std::unique_ptr<CRedfishLib> newRedfishLib(const QString &, const QString &, bool, const QString &,
                                               const QString &, const QString &) override
    {
        return std::unique_ptr<CRedfishLib>(new NoticeClient(m_journal));
    }

private:
    Journal &m_journal;
};

// The metadata interface the commands are built with, over the adapter's
// data-service interface and a settings store of its own.
struct MetadataOver
{
    explicit MetadataOver(CNORVAAdapter *adapter)
        : dataService(adapter, false, false), store(false, adapter), metadata(&dataService, &store, false)
    {
    }
    CNORVAInterface dataService;
    CJsonInterface store;
    CPEVRAMetadataInterface metadata;
};

// Standard input reads the text, then its end, for as long as this lives.
class StandardInput
{
public:
    explicit StandardInput(const QByteArray &input)
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        if (::write(fds[1], input.constData(), static_cast<size_t>(input.size())) != input.size())
            ADD_FAILURE() << "the input does not fit the pipe";
        ::close(fds[1]);
        m_saved = ::dup(STDIN_FILENO);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
    }
    ~StandardInput()
    {
        if (m_saved < 0)
            return;
        ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
    }
    StandardInput(const StandardInput &) = delete;
    StandardInput &operator=(const StandardInput &) = delete;

    // What was left unread (the input is consumed by it).
    static QByteArray rest()
    {
        QByteArray left;
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
            left.append(buffer, static_cast<int>(n));
        return left;
    }

private:
    int m_saved = -1;
};

} // namespace accesstest
