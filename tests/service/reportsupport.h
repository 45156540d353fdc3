#pragma once
// The report writer over a temporary root: the real settings store under
// stand-ins for what the report asks of the controller (its clock, the
// update mode, the managers' settings, the task settings, the security
// state), a message registry of the test's own beside a stand-in
// executable directory, and the report written into a file and read back
// line by line.
#include "settingsstore_fixture.h"

#include "constants/dataservice.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "generationflag.h"
#include "hosttools.h"
#include "shared/report.h"
#include "zol/norvaadapter.h"

#include <QDir>
#include <QFile>

#include <string>
#include <vector>

namespace reporttest {

typedef std::vector<std::string> Lines;

class ReportAdapter : public CNORVAAdapter
{
public:
    ReportAdapter() : CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, true) {}
    int getSecurityState(QString &state) override
    {
        if (securityResult == 0)
            state = securityState;
        return securityResult;
    }
    int securityResult = 1;
    QString securityState;
};

class ReportDataService : public CNORVAInterface
{
public:
    explicit ReportDataService(CNORVAAdapter *adapter) : CNORVAInterface(adapter, false, false) {}
    bool hasDowngradeAndRewrite() override { return downgradeAndRewrite; }
    HIntentList getHIntentList(const QString &key, const QString &member, std::optional<QString> &etag) override
    {
        if (key == TASK_SETTINGS_NS && member == QLatin1String("TaskSettings"))
            return tasks;
        return CNORVAInterface::getHIntentList(key, member, etag);
    }
    bool downgradeAndRewrite = false;
    HIntentList tasks;
};

class ReportMetadata : public CPEVRAMetadataInterface
{
public:
    ReportMetadata(CNORVAInterface *dataService, CJsonInterface *store)
        : CPEVRAMetadataInterface(dataService, store, false)
    {
    }
    bool isZolQueuedUpdateMode() override { return queuedUpdateMode; }
    int getUpdateMode() override { return updateMode; }
    QString getCurrentZolTime() override { return zolTime; }
    bool isManagedBySkyve() override { return managedBySkyve; }

    bool queuedUpdateMode = false;
    int updateMode = 85;
    QString zolTime;
    bool managedBySkyve = false;
};

// A registry document: {"Messages": {code: {"Message": m, "Resolution": r}}}
// from code, message, resolution triples.
inline QByteArray registry(const std::vector<std::vector<const char *>> &entries)
{
    QString json = QStringLiteral("{\"Messages\":{");
    for (size_t i = 0; i < entries.size(); ++i)
        json += QStringLiteral("%1\"%2\":{\"Message\":\"%3\",\"Resolution\":\"%4\"}")
                    .arg(i ? QStringLiteral(",") : QString(), QString::fromUtf8(entries[i][0]),
                         QString::fromUtf8(entries[i][1]), QString::fromUtf8(entries[i][2]));
    return (json + QStringLiteral("}}")).toUtf8();
}

class ReportTest : public settingsstore::SettingsStoreTest
{
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        root.makeDirectory(QStringLiteral("/opt/pevra/bin"));
        root.makeDirectory(QStringLiteral("/opt/pevra/data"));
        root.makeDirectory(QStringLiteral("/staging"));
        CGlobal::setApplicationDirectoryPath(root.real(QStringLiteral("/opt/pevra/bin")));
        ASSERT_TRUE(hosttools::writeToolState(root.path(), QStringLiteral("ps"), QStringLiteral("processes.json"),
                                              "[]"));
    }
    void TearDown() override
    {
        CGlobal::setApplicationDirectoryPath(QString());
        SettingsStoreTest::TearDown();
    }

    void writeSystemFile(const QString &systemPath, const QByteArray &content)
    {
        QFile file(root.real(systemPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << systemPath.toStdString();
        file.write(content);
    }
    void ownRegistry(const QByteArray &content)
    {
        writeSystemFile(QStringLiteral("/opt/pevra/data/PEVRARegistryEN_Redfish.json"), content);
    }
    void managerRegistry(const QByteArray &content)
    {
        writeSystemFile(QStringLiteral("/staging/TRELMRegistryEN.json"), content);
    }
    void serviceRunning(bool running)
    {
        ASSERT_TRUE(hosttools::writeToolState(root.path(), QStringLiteral("ps"), QStringLiteral("processes.json"),
                                              running ? R"([{"pid": 7, "args": "/opt/pevra/bin/pevra /svc"}])"
                                                      : "[]"));
    }

    // The whole report as the file holds it, one entry per line.
    Lines generate(bool quessa = false)
    {
        const QString path = QStringLiteral("/opt/pevra/tmp/report.txt");
        {
            CReport report(&metadata, path, true);
            report.generateReport(quessa);
        }
        return lines(testsupport::readAll(root.real(path)));
    }
    static Lines lines(const QByteArray &text)
    {
        Lines out;
        for (const QByteArray &line : text.split('\n'))
            out.push_back(line.toStdString());
        if (!out.empty() && out.back().empty())
            out.pop_back();
        return out;
    }
    // The value of a status line, padding taken off; "absent" without one.
    static std::string value(const Lines &report, const std::string &label)
    {
        const std::string key = CReport::keyValueLine(QString::fromStdString(label), QString())
                                    .left(std::max(40, int(label.size())) + 2)
                                    .toStdString();
        for (const std::string &line : report)
            if (line.compare(0, key.size(), key) == 0)
                return QString::fromStdString(line.substr(key.size())).trimmed().toStdString();
        return "absent";
    }
    // The labels of the key/value lines, in order.
    static Lines labels(const Lines &report)
    {
        Lines out;
        for (const std::string &line : report) {
            const size_t colon = line.find(": ");
            if (colon == std::string::npos || colon < 40)
                continue;
            std::string label = line.substr(0, colon);
            while (!label.empty() && label.back() == '.')
                label.pop_back();
            out.push_back(label);
        }
        return out;
    }

    // The CAC lines are a new-generation controller's; a test that wants
    // them sets the flag itself.
    testsupport::GenerationFlag generation{false};
    // ps answers from the test's process list, so whether the service runs
    // is the test's to say.
    hosttools::StandInsOnPath standIns;
    ReportAdapter adapter;
    ReportDataService dataService{&adapter};
    ReportMetadata metadata{&dataService, &store};
};

} // namespace reporttest
