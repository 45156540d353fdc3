/*
 * Lets tests drive CZRTOOLSApplication with no controller, no real waiting and no stored settings
 * of the host. ServiceTest::SetUp lays out a temporary root, starts logging, then builds the
 * adapter, the data service, the JSON store and the metadata in that order, since the later ones
 * take pointers to the earlier; services() hands the four to the application. The data service and
 * the metadata append to one shared Journal, so a test can check the order of steps across both.
 * FakeClock stands apart and replaces the clock functions of the whole process while it lives.
 * Hooks on the clock and the metadata let a test change state in the middle of a cycle.
 */
#pragma once
// The service loop and the update cycle over stand-ins: a temporary root
// with the service's log series, a clock whose time moves only by the
// sleeps asked of it (or by the test), an adapter whose controller client
// detects nothing and sends nothing, a data service that answers as the
// test says, and a metadata interface whose settings the test holds and
// whose calls it journals.
#include "logentries.h"
#include "metadatastandins.h"
#include "standinpath.h"

#include "app/zrtoolsapplication.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "platform/clock.h"
#include "platform/global.h"
#include "zol/norvaadapter.h"
#include "zol/redfishlib.h"

#include <QFile>
#include <QMap>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace servicetest {

typedef std::vector<std::string> Journal;
using testsupport::errorEntry;
using testsupport::infoEntry;
using metadatatest::inOrder;

// Only whole entries match: "reset request" is not found inside a longer entry. std::count answers
// a signed number, and the cast lets callers compare the result with sizes without mixing signs.
inline size_t count(const std::vector<std::string> &entries, const std::string &entry)
{
    return static_cast<size_t>(std::count(entries.begin(), entries.end(), entry));
}

// Detects no controller and reaches none.
class SilentRedfishLib : public CRedfishLib
{
public:
    SilentRedfishLib() : CRedfishLib(QString(), QString(), true, QString(), QString(), QString(), Start::MaterialOnly)
    {
    }
    bool isZolTypeDetected() override { return false; }
    bool isZolSevenOrLater() override { return false; }
    bool appAccountExists() override { return false; }
    // The text argument is not written, so a caller reads back whatever it passed in, together
    // with the 1.
    int getSecurityState(QString &) override { return 1; }
};

class SilentAdapter : public CNORVAAdapter
{
public:
    explicit SilentAdapter(bool isRedfish = true) : CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, isRedfish)
    {
    }
    int getSecurityState(QString &) override { return 1; }

protected:
    // Replaces the factory method of the adapter, so a client made through it is silent whatever
    // credentials are passed. Each call makes a new object that the caller owns.
    std::unique_ptr<CRedfishLib> newRedfishLib(const QString &, const QString &, bool, const QString &,
                                               const QString &, const QString &) override
    {
        return std::unique_ptr<CRedfishLib>(new SilentRedfishLib());
    }
};

// The data service's few answers the loop and the factory ask for.
class PlannedDataService : public CNORVAInterface
{
public:
    // The journal is kept by reference and the adapter by pointer; both must outlive this object.
    PlannedDataService(CNORVAAdapter *adapter, Journal &journal)
        : CNORVAInterface(adapter, false, false), m_journal(journal)
    {
    }
    bool isResetRequiredByTaskQueue() override { return resetRequired; }
    // Notes the write and keeps nothing, so a later read through PlannedMetadata does not see it.
    // The "service" prefix tells it from a write through the metadata: RequestStatus=Idle under
    // Settings reads "service set Settings.RequestStatus=Idle" here and "set
    // Settings.RequestStatus=Idle" there.
    int setString(const QString &key, const QString &member, const QString &value, std::optional<QString> &) override
    {
        m_journal.push_back(("service set " + key + '.' + member + '=' + value).toStdString());
        return 0;
    }
    bool resetRequired = false;

private:
    Journal &m_journal;
};

// Settings held by the test as "Key.Member" -> value; a missing int reads
// as the record sentinel, a missing text as "". Every write and every
// controller-side step is journaled.
class PlannedMetadata : public CPEVRAMetadataInterface
{
public:
    PlannedMetadata(CNORVAInterface *dataService, CJsonInterface *store, Journal &journal)
        : CPEVRAMetadataInterface(dataService, store, false), m_journal(journal)
    {
    }

    // Plants a value without a journal entry and without calling onSetString, unlike setString
    // below.
    void set(const QString &keyMember, const QVariant &value) { values[keyMember] = value; }

    int getInt(const QString &key, const QString &member) override
    {
        const QString name = key + QLatin1Char('.') + member;
        // Both throw switches are tested before the lookup, so a planted value does not prevent
        // the throw.
        if (name == throwOnRead)
            throw std::runtime_error("unreadable " + name.toStdString());
        // An int is not a std::exception: a handler for that type misses it and only a catch-all
        // handler takes it.
        if (name == throwUnknownOnRead)
            throw 7;
        // A planted value that is no number converts to 0, not to the sentinel; only a missing key
        // gives the sentinel.
        return values.contains(name) ? values.value(name).toInt() : CHIntent::INT_SENTINEL;
    }
    QString getString(const QString &key, const QString &member) override
    {
        return values.value(key + QLatin1Char('.') + member).toString();
    }
    bool getBool(const QString &key, const QString &member) override
    {
        // A missing key gives an invalid QVariant, which converts to false, so an unset flag and a
        // false one read alike.
        return values.value(key + QLatin1Char('.') + member).toBool();
    }
    HSharedPtr getHIntent(const QString &key, const QString &member) override
    {
        const QString name = key + QLatin1Char('.') + member;
        // The caller gets a new CHIntent made from the planted one. A planted pointer must not be
        // null, because it is dereferenced here.
        return records.contains(name) ? HSharedPtr(new CHIntent(*records.value(name))) : HSharedPtr();
    }
    int setString(const QString &key, const QString &member, const QString &value) override
    {
        note("set " + key + '.' + member + '=' + value);
        values[key + QLatin1Char('.') + member] = value;
        // The hook runs after the value is journaled and stored, so it can read the new value or
        // overwrite it. The value stays stored even when setAnswer reports a failure.
        if (onSetString)
            onSetString(key + QLatin1Char('.') + member + QLatin1Char('=') + value);
        return setAnswer;
    }
    int setBool(const QString &key, const QString &member, bool value) override
    {
        // Flags and records are journaled but not stored: getBool and getHIntent go on answering
        // what the test planted.
        note("set " + key + '.' + member + '=' + (value ? "true" : "false"));
        return 0;
    }
    int setHIntent(const QString &key, const QString &member, const HSharedPtr &value) override
    {
        note("set " + key + '.' + member + '=' + CHIntent::toJson(*value));
        return 0;
    }
    bool isScheduleActive() override
    {
        if (throwOnSchedule)
            throw std::runtime_error("schedule unreadable");
        return scheduleActive;
    }
    int syncFromNORVA(bool a, bool b, bool c, bool d) override
    {
        // The four flags become digits in argument order: true, false, false, true is noted as
        // "sync 1001".
        note(QStringLiteral("sync %1%2%3%4").arg(int(a)).arg(int(b)).arg(int(c)).arg(int(d)));
        if (onSync)
            onSync();
        return 0;
    }
    void reloadZolCredentials() override
    {
        note("reload credentials");
        if (onReloadCredentials)
            onReloadCredentials();
    }
    QString getZRPEVRAProviderType(std::optional<QString> &) override
    {
        note("provider type");
        return QString();
    }
    QString getOperationMode() override { return QStringLiteral("Online"); }
    void validateStagingDirectory() override { note("validate staging directory"); }
    int refreshUpdateMode() override
    {
        note("refresh update mode");
        return updateMode;
    }
    int readQNTaskSettings() override
    {
        note("read manager task settings");
        return 0;
    }
    int syncQNToPEVRA(bool mirror) override
    {
        note(QStringLiteral("sync manager request %1").arg(int(mirror)));
        return 0;
    }
    int resetRequest() override
    {
        note("reset request");
        return 0;
    }

    QMap<QString, QVariant> values;
    QMap<QString, HSharedPtr> records;
    // Names one "Key.Member" whose getInt throws; getString and getBool do not look at it.
    QString throwOnRead;
    QString throwUnknownOnRead;
    bool throwOnSchedule = false;
    bool scheduleActive = false;
    int setAnswer = 0;
    int updateMode = 84;
    std::function<void()> onSync;
    std::function<void()> onReloadCredentials;
    // Called with "Key.Member=value" after each text write.
    std::function<void(const QString &)> onSetString;

private:
    void note(const QString &text) { m_journal.push_back(text.toStdString()); }
    Journal &m_journal;
};

// Time moves by the sleeps asked of the seam, and by advance().
class FakeClock
{
public:
    FakeClock()
    {
        // Both functions hold this object's address, so it must stay in place until its destructor
        // replaces them. Two clocks alive at once would share the one seam, and the first to go
        // would unhook the other.
        CClock::setFunctions([this] { return m_now; },
                             [this](qint64 ms) {
                                 m_now += ms;
                                 slept += ms;
                                 ++sleeps;
                                 // The hook runs with the time already moved: after a sleep of
                                 // 1500 from the start value it sees now() at 5000001500, slept at
                                 // 1500 and sleeps at 1.
                                 if (onSleep)
                                     onSleep();
                             });
    }
    ~FakeClock() { CClock::setFunctions(CClock::NowFunction(), CClock::SleepFunction()); }
    // Moves the time alone; slept and sleeps count only what the code under test asked for.
    void setNow(qint64 ms) { m_now = ms; }
    qint64 now() const { return m_now; }

    qint64 slept = 0;
    int sleeps = 0;
    std::function<void()> onSleep;

private:
    // Far from 0, so no reading is mistaken for an unset stopwatch.
    qint64 m_now = 5000000000LL;
};

class ServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *folder : {"/opt/pevra/tmp", "/opt/pevra/vital", "/var/run/vmware"})
            root.makeDirectory(QLatin1String(folder));
        ASSERT_TRUE(hosttools::writeToolStateFile(root.path().toStdString(), "esxcli", "state.json",
                                                  hosttools::fixtureText("esxcli/esxi-7.0.3.json")));
        CGlobal::initializeLogging(QStringLiteral("pevraservice"));
        ASSERT_FALSE(CGlobal::mainLogFilePath().isEmpty());
        m_logPath = root.real(CGlobal::mainLogFilePath());
        // Marks what is already in the log after initialization, so the first entries() call
        // starts behind it.
        m_logRead = readLog().size();
        // isRedfish() is virtual and is asked here rather than in a constructor, where a derived
        // fixture's override would not yet be reached.
        adapter.reset(new SilentAdapter(isRedfish()));
        dataService.reset(new PlannedDataService(adapter.get(), journal));
        store.reset(new CJsonInterface(false, adapter.get()));
        metadata.reset(new PlannedMetadata(dataService.get(), store.get(), journal));
    }
    void TearDown() override
    {
        // The application's loop state goes first, while the objects handed over by services()
        // still exist. The others follow in the reverse of their building order, so none outlives
        // one it points to.
        CZRTOOLSApplication::resetServiceLoop();
        metadata.reset();
        store.reset();
        dataService.reset();
        adapter.reset();
    }
    virtual bool isRedfish() const { return true; }

    CZRTOOLSApplication::Services services(bool quessa = false)
    {
        // These are plain pointers owned by the fixture, valid until TearDown.
        return CZRTOOLSApplication::Services{adapter.get(), metadata.get(), dataService.get(), store.get(), quessa};
    }
    // The application's entries written since the last call. The update
    // cycle makes the logger again, and its banner goes into the same file:
    // banner lines are no entries.
    std::vector<std::string> entries()
    {
        const QByteArray all = readLog();
        // m_logRead counts bytes, so the cut is made on the byte array before decoding; after
        // decoding, a character beyond ASCII would shift the offset.
        const QStringList lines = QString::fromUtf8(all.mid(m_logRead)).split(QLatin1Char('\n'));
        m_logRead = all.size();
        QStringList kept;
        for (const QString &line : lines)
            if (!line.startsWith(QLatin1Char('*')))
                kept << line;
        return testsupport::parseLogEntries(kept.join(QLatin1Char('\n')), QStringLiteral("zrtoolsapplication"));
    }
    // The stored controller details with the given JSON members.
    void plantDetails(const char *json)
    {
        bool ok = false;
        CHIntent::writeToJsonFile(CHIntent::fromJsonString(QString::fromLatin1(json)), QStringLiteral("CPEVRAZolDetails"),
                                  &ok);
        // A failed assertion leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(ok);
    }
    QByteArray readLog() const
    {
        QFile file(m_logPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    HSharedPtr details() { return CHIntent::loadFromJsonFile(QStringLiteral("CPEVRAZolDetails")); }

    hosttools::StandInsOnPath standIns;
    testsupport::TempRoot root;
    testsupport::SyslogRecorder syslog;
    QString m_logPath;
    int m_logRead = 0;
    // Declared before the objects that hold a reference to it, so it is destroyed after them.
    Journal journal;
    std::unique_ptr<SilentAdapter> adapter;
    std::unique_ptr<PlannedDataService> dataService;
    std::unique_ptr<CJsonInterface> store;
    std::unique_ptr<PlannedMetadata> metadata;
};

} // namespace servicetest
