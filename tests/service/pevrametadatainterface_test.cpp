// The metadata interface over a real settings store and a stand-in data
// service: a typed write reaches the key's record file, marked write-synced
// with the data service's etag only when the data service took it, and a
// typed read comes back from the same file; reads of the data-service keys go
// to the data service, whatever a record of that name holds.
#include "settingsstore_fixture.h"

#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"

using namespace settingsstore;

namespace {

// Answers every one-member write with a fixed code (and, when it takes the
// write, a fixed etag), and every
// string read with a fixed text; counts what reached it.
class StandInDataService : public CNORVAInterface
{
public:
    StandInDataService() : CNORVAInterface(nullptr, false, false) {}

    int setString(const QString &key, const QString &, const QString &, std::optional<QString> &etag) override
    {
        return answer(key, etag);
    }
    int setInt(const QString &key, const QString &, int, std::optional<QString> &etag) override
    {
        return answer(key, etag);
    }
    int setBool(const QString &key, const QString &, bool, std::optional<QString> &etag) override
    {
        return answer(key, etag);
    }
    QString getString(const QString &key, const QString &member, std::optional<QString> &) override
    {
        reads << key + QLatin1Char('/') + member;
        return QStringLiteral("from the data service");
    }

    int result = 0;
    QString answerEtag;
    QStringList writes;
    QStringList reads;

private:
    int answer(const QString &key, std::optional<QString> &etag)
    {
        // Every write of the facade starts with an absent etag.
        if (etag.has_value())
            ADD_FAILURE() << "etag present on entry for " << key.toStdString();
        writes << key;
        if (result == 0)
            etag = answerEtag;
        return result;
    }
};

struct WriteCase
{
    std::string name;
    const char *key;
    const char *className;
    int dataServiceResult;
};

void PrintTo(const WriteCase &c, std::ostream *os)
{
    *os << c.name;
}

class MetadataTypedAccess : public SettingsStoreTest, public ::testing::WithParamInterface<WriteCase>
{
protected:
    StandInDataService dataService;
    CPEVRAMetadataInterface metadata{&dataService, &store, false};
};

TEST_P(MetadataTypedAccess, WriteReachesTheRecordFileAndReadsBack)
{
    const WriteCase &c = GetParam();
    const QString key = QString::fromLatin1(c.key);
    const QString className = QString::fromLatin1(c.className);
    ASSERT_EQ(metadata.getClassNameForNamespace(key), className);
    plantDefaults(className, [](CHIntent &r) {
        r.setBool("isWriteSynced", false);
        r.setString("etag", "old-etag");
    });
    dataService.result = c.dataServiceResult;
    dataService.answerEtag = QStringLiteral("new-etag");

    EXPECT_EQ(metadata.setString(key, "Probe", "written"), 0);
    EXPECT_EQ(metadata.setInt(key, "Count", 7), 0);
    EXPECT_EQ(metadata.setBool(key, "Flag", true), 0);

    EXPECT_EQ(dataService.writes, QStringList({key, key, key}));
    const HSharedPtr record = stored(className);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getStringValue("Probe"), "written");
    EXPECT_EQ(record->getInt("Count"), 7);
    EXPECT_TRUE(record->getBoolValue("Flag"));
    const bool taken = c.dataServiceResult == 0;
    EXPECT_EQ(record->getBoolValue("isWriteSynced"), taken);
    EXPECT_EQ(record->getStringValue("etag"), taken ? "new-etag" : "old-etag");

    EXPECT_EQ(metadata.getString(key, "Probe"), "written");
    EXPECT_EQ(metadata.getInt(key, "Count"), 7);
    EXPECT_TRUE(metadata.getBool(key, "Flag"));
    EXPECT_TRUE(metadata.hasMember(key, "Probe"));
    EXPECT_TRUE(dataService.reads.isEmpty());
}

const WriteCase kWriteCases[] = {
    {"RootTaken", "ZRPEVRA", "CPEVRAData", 0},
    {"RootNotTaken", "ZRPEVRA", "CPEVRAData", 1},
    {"SettingsTaken", "Settings", "CPEVRASettingsData", 0},
    {"SettingsNotTaken", "Settings", "CPEVRASettingsData", 1},
    {"ManagerNotTaken", "ZrServerSettings", "CQNData", 1},
    {"InventoryNotTaken", "SystemInventory", "CSystemInventory", 1},
};

INSTANTIATE_TEST_SUITE_P(Keys, MetadataTypedAccess, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase> &info) { return info.param.name; });

class MetadataRouting : public SettingsStoreTest
{
protected:
    StandInDataService dataService;
    CPEVRAMetadataInterface metadata{&dataService, &store, false};
};

TEST_F(MetadataRouting, DataServiceKeysAreReadFromTheDataServiceNotFromARecord)
{
    for (const char *name : {"updatetaskqueue", "qntasksettings", "tasksettings"}) {
        SCOPED_TRACE(name);
        const QString key = QString::fromLatin1(name);
        dataService.reads.clear();
        EXPECT_EQ(metadata.getClassNameForNamespace(key), key);
        plant(key, QByteArray(R"({"Probe":"local"})"));

        EXPECT_EQ(metadata.getString(key, "Probe"), "from the data service");
        EXPECT_EQ(dataService.reads, QStringList({key + QStringLiteral("/Probe")}));
        // Whether a member exists is always asked of the local record.
        EXPECT_TRUE(metadata.hasMember(key, "Probe"));
    }
}

TEST_F(MetadataRouting, CopySharesTheStoresOfTheOriginal)
{
    const CPEVRAMetadataInterface copy(metadata);
    EXPECT_EQ(copy.getNORVAInterface(), &dataService);
    EXPECT_EQ(copy.getJsonInterface(), &store);
}

} // namespace
