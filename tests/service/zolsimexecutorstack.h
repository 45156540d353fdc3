#pragma once
// The data service and metadata interface of executor tests against the
// simulated controller: the data service's own operations stand in for the
// interface's (writes are one-member PATCHes of the namespace, the clear a
// read and a PUT without the member), the sync a forced re-read of
// Settings that folds every failure into 1.
#include "norvaadapter_fixture.h"
#include "settingsstore_fixture.h"

#include "commands/commandexecutor.h"
#include "constants/dataservice.h"
#include "dataservice/jsoninterface.h"
#include "zol/norvaadapter.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "hintent/hintent.h"

#include <rapidjson/document.h>

#include <QFile>

#include <functional>
#include <string>

namespace zolsimexecutors {

class ZolsimDataService : public CNORVAInterface
{
public:
    explicit ZolsimDataService(CNORVAAdapter *adapter) : CNORVAInterface(adapter, false, false) {}

    int clearAdditionalMessageIDs(bool) override
    {
        CHIntent document;
        QString etag;
        const int read = getAdapter()->getNamespace(SETTINGS_NS, document, etag);
        if (read != 0)
            return read;
        document.removeMember(QStringLiteral("AdditionalMessageIDs"));
        return getAdapter()->performNamespaceOperation(document, SETTINGS_NS, QStringLiteral("rawput"), etag);
    }
    int setString(const QString &key, const QString &member, const QString &value, std::optional<QString> &) override
    {
        CHIntent body;
        body.setString(member, value);
        return patch(key, body, member, CNORVAAdapter::StringMember);
    }
    int setHIntentList(const QString &key, const QString &member, const HIntentList &value,
                       std::optional<QString> &) override
    {
        CHIntent body;
        body.setHIntentList(member, value);
        return patch(key, body, member, CNORVAAdapter::RecordListMember);
    }

private:
    int patch(const QString &key, const CHIntent &body, const QString &member, int type)
    {
        QString etag;
        if (key == SETTINGS_NS)
            return getAdapter()->patchSettingsNamespace(body, member, type, etag);
        if (key == PROVIDER_NAME)
            return getAdapter()->patchPevraNamespace(body, member, type, etag);
        return 1;
    }
};

class ZolsimMetadata : public CPEVRAMetadataInterface
{
public:
    ZolsimMetadata(CNORVAInterface *dataService, CJsonInterface *store) : CPEVRAMetadataInterface(dataService, store, false)
    {
    }
    int syncPEVRAToQN(bool, bool) override
    {
        if (beforeSync)
            beforeSync();
        CHIntent document;
        QString etag;
        return getNORVAInterface()->getAdapter()->getNamespace(SETTINGS_NS, document, etag) == 0 ? 0 : 1;
    }
    bool isZolQueuedUpdateMode() override { return true; }

    std::function<void()> beforeSync;
};

// Executor tests against the simulated controller: local records planted
// under its root, and the Settings document it holds.
class ZolsimExecutorTest : public adaptertest::AdapterTest
{
protected:
    // The default record of the class with edit's changes, as the local
    // store's file.
    void plantLocal(const QString &className, const std::function<void(CHIntent &)> &edit)
    {
        const HSharedPtr record = settingsstore::defaultRecord(className);
        ASSERT_TRUE(record);
        edit(*record);
        QFile file(real(QStringLiteral("/opt/pevra/vital/") + className + QStringLiteral(".json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(CHIntent::toJson(*record).toUtf8());
    }
    // The Settings document zolsim holds; false when it cannot be read.
    bool readSettings(rapidjson::Document &doc)
    {
        return sim.Op("dataservice_read", R"({"path":"/redfish/v1/systems/1/zrpevra/Settings/"})", doc) &&
               doc.HasMember("body") && doc["body"].IsObject();
    }
    // A text member of that document; "absent" when it has none.
    std::string settingsText(const char *member)
    {
        rapidjson::Document doc;
        if (!readSettings(doc) || !doc["body"].HasMember(member) || !doc["body"][member].IsString())
            return "absent";
        return doc["body"][member].GetString();
    }
};

} // namespace zolsimexecutors
