// The install-set component record: its adapter pointer, the activation and
// criticality conversions, and the reader of component-repository entries.
#include "records_documents.h"
#include "state/urireader.h"

#include <gtest/gtest.h>

using namespace recorddocuments;

namespace {

// Answers every read with one result and one body, as the adapter would:
// the body parsed into a record on success, nothing otherwise.
class FakeUriReader : public CUriReader
{
public:
    FakeUriReader(int result, const char *body)
        : m_result(result)
        , m_body(body)
    {
    }
    int getUri(const QString &uri, HSharedPtr &record, QString &etag) override
    {
        asked << uri;
        etag = QStringLiteral("W/\"1\"");
        if (m_result == 0)
            record = m_body ? CHIntent::fromJsonString(QString::fromUtf8(m_body)) : HSharedPtr();
        return m_result;
    }
    QStringList asked;

private:
    int m_result;
    const char *m_body;
};

const QString kEntryUri = QStringLiteral("/redfish/v1/UpdateService/ComponentRepository/abc/");

// A target whose every member differs from its default, so a member the
// reader leaves alone shows.
const char kTargetBefore[] =
    R"({"id":"Cold","name":"old name","filename":"old.fwpkg","sequence_name":"seq","waittime":30,"action":1,)"
    R"("version":"0.1","installed_version":"0.0","locked":true,"type":"OldType","criticality":3,)"
    R"("updatableby":["OldUpdater"],"size":7,"activates":4,"deviceGUID":"old-device",)"
    R"("targetGUIDs":["old-target"],"uri":"/old/"})";

HSharedPtr targetBefore()
{
    HSharedPtr target(new CZOLInstallSetComponent());
    Json::Value values;
    EXPECT_TRUE(parseJson(kTargetBefore, values));
    for (const std::string &key : values.getMemberNames()) {
        const QString name = QString::fromStdString(key);
        const Json::Value &value = values[key];
        if (value.isBool())
            target->setBool(name, value.asBool());
        else if (value.isIntegral())
            target->setLongLong(name, value.asInt64());
        else if (value.isString())
            target->setString(name, QString::fromStdString(value.asString()));
        else {
            QStringList items;
            for (const Json::Value &item : value)
                items << QString::fromStdString(item.asString());
            target->setStringList(name, items);
        }
    }
    return target;
}

// The target's members after a read: those before, with the changes.
Json::Value targetAfter(const char *changes)
{
    Json::Value expected;
    Json::Value changed;
    EXPECT_TRUE(parseJson(kTargetBefore, expected));
    EXPECT_TRUE(parseJson(changes, changed));
    for (const std::string &key : changed.getMemberNames())
        expected[key] = changed[key];
    return expected;
}

Json::Value jsonOf(const CHIntent &record)
{
    Json::Value root;
    EXPECT_TRUE(parseJson(CHIntent::toJson(record).toStdString(), root));
    return root;
}

struct ReadCase
{
    const char *name;
    int result;
    // The entry as the controller sends it; null: the read yields no record.
    const char *entry;
    // The members the read changes, with their new values.
    const char *changes;
};

const ReadCase kReads[] = {
    {"FullEntry", 0,
     R"({"Id":"abc","Name":"NIC firmware","Filename":"nic.fwpkg","Version":"2.1","Locked":false,)"
     R"("ComponentType":"Firmware","@odata.id":"/redfish/v1/UpdateService/ComponentRepository/abc/",)"
     R"("Activates":"AfterReboot","UpdatableBy":["bmc","Uefi","RuntimeAgent"],"Criticality":"Critical",)"
     R"("SizeBytes":8589934592,"DeviceClass":"d1e2","Targets":["t1","t2"],"Description":"ignored"})",
     R"({"id":"Cabc","name":"NIC firmware","filename":"nic.fwpkg","version":"2.1","locked":false,)"
     R"("type":"Firmware","uri":"/redfish/v1/UpdateService/ComponentRepository/abc/","activates":2,)"
     R"("updatableby":["ZOL","Uefi","TRELM/PEVRA"],"criticality":3,"size":8589934592,"deviceGUID":"d1e2",)"
     R"("targetGUIDs":["t1","t2"]})"},
    {"UpdatersRenamedIgnoringCase", 0, R"({"UpdatableBy":["BMC","runtimeagent","Bmc2","Uefi"]})",
     R"({"updatableby":["ZOL","TRELM/PEVRA","Bmc2","Uefi"]})"},
    {"EmptyTextsAndListsKeepTheirMembers", 0,
     R"({"Id":"","Name":"","Filename":"","Version":"","ComponentType":"","@odata.id":"","Activates":"",)"
     R"("UpdatableBy":[],"Criticality":"","DeviceClass":"","Targets":[]})",
     "{}"},
    {"MissingKeysKeepTheirMembers", 0, R"({"Version":"3.0"})", R"({"version":"3.0"})"},
    {"UnknownActivationAndCriticalityAreZero", 0, R"({"Activates":"After Reboot","Criticality":"Urgent"})",
     R"({"activates":0,"criticality":0})"},
    {"LockedFalseIsCopied", 0, R"({"Locked":false})", R"({"locked":false})"},
    {"ValuesOfAnotherKindAreNotTaken", 0,
     R"({"Name":{"Text":"nested"},"UpdatableBy":"Bmc","Targets":[{"Id":"t1"}],"SizeBytes":"12"})", "{}"},
    {"SizeBeyondTheSignedRangeIsNotTaken", 0, R"({"SizeBytes":18446744073709551615})", "{}"},
    {"SizeWrittenWithAnExponent", 0, R"({"SizeBytes":4.5e9})", R"({"size":4500000000})"},
    {"FailedReadChangesNothing", 72, R"({"Id":"abc","Version":"2.1"})", "{}"},
    {"ReadWithoutARecordChangesNothing", 0, nullptr, "{}"},
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class RepositoryRead : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(RepositoryRead, CopiesWhatTheEntryGives)
{
    FakeUriReader adapter(GetParam().result, GetParam().entry);
    const CZOLInstallSetComponent reader(&adapter);
    const HSharedPtr target = targetBefore();
    reader.readRepositoryComponent(kEntryUri, target);
    EXPECT_EQ(adapter.asked, QStringList(kEntryUri));
    EXPECT_EQ(jsonOf(*target), targetAfter(GetParam().changes));
    // Nothing is added beside the declared members.
    EXPECT_EQ(target->getMemberNames().size(), CZOLInstallSetComponent::layout().memberNames().size());
}

INSTANTIATE_TEST_SUITE_P(Entries, RepositoryRead, ::testing::ValuesIn(kReads),
                         [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

TEST(RepositoryRead, WithoutAnAdapterOrATargetNothingIsFetchedOrChanged)
{
    const HSharedPtr target = targetBefore();
    CZOLInstallSetComponent().readRepositoryComponent(kEntryUri, target);
    EXPECT_EQ(jsonOf(*target), targetAfter("{}"));

    FakeUriReader adapter(0, R"({"Id":"abc"})");
    CZOLInstallSetComponent(&adapter).readRepositoryComponent(kEntryUri, HSharedPtr());
    EXPECT_TRUE(adapter.asked.isEmpty());
}

TEST(InstallSetComponent, OnlyItsSecondConstructorAndItsClonesCarryTheAdapter)
{
    FakeUriReader adapter(1, nullptr);
    const CZOLInstallSetComponent withAdapter(&adapter);
    const QScopedPointer<CHIntent> clone(withAdapter.clone());
    const QScopedPointer<CHIntent> created(withAdapter.create());
    const QScopedPointer<CHIntent> byName(CHIntent::createInstance(QStringLiteral("CZOLInstallSetComponent"), false));
    const struct
    {
        const char *name;
        const CHIntent *record;
        const CUriReader *adapter;
    } cases[] = {
        {"default", nullptr, nullptr},
        {"second constructor", &withAdapter, &adapter},
        {"clone", clone.data(), &adapter},
        {"create", created.data(), nullptr},
        {"create by name", byName.data(), nullptr},
    };
    const CZOLInstallSetComponent plain;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto *component = dynamic_cast<const CZOLInstallSetComponent *>(c.record ? c.record : &plain);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->adapter(), c.adapter);
        EXPECT_FALSE(component->hasMember(CHIntent::STANDARD_ID));
    }
}

struct ConversionCase
{
    const char *text;
    qint64 number;
};

TEST(InstallSetComponent, ActivationTextsAndNumbers)
{
    const ConversionCase fromText[] = {
        {"Immediately", 1},      {"AfterReboot", 2},          {"afterreboot", 2}, {"AFTERREBOOT", 2},
        {"AfterDeviceReset", 3}, {"afterhardpowercycle", 4}, {"After Reboot", 0}, {"", 0},
        {"2", 0},
    };
    for (const ConversionCase &c : fromText)
        EXPECT_EQ(CZOLInstallSetComponent::activatesFromString(c.text), c.number) << c.text;
    const ConversionCase toText[] = {
        {"Immediately", 1}, {"AfterReboot", 2}, {"AfterDeviceReset", 3}, {"AfterHardPowerCycle", 4},
        {"unknown", 0},     {"unknown", 5},     {"unknown", -1},
    };
    for (const ConversionCase &c : toText)
        EXPECT_EQ(CZOLInstallSetComponent::activatesToString(c.number), c.text) << c.number;
}

TEST(InstallSetComponent, CriticalityTextsAndNumbers)
{
    const ConversionCase fromText[] = {
        {"Optional", 1}, {"recommended", 2}, {"CRITICAL", 3}, {"Critical ", 0}, {"unknown", 0},
    };
    for (const ConversionCase &c : fromText)
        EXPECT_EQ(CZOLInstallSetComponent::criticalityFromString(c.text), c.number) << c.text;
    const ConversionCase toText[] = {
        {"Optional", 1}, {"Recommended", 2}, {"Critical", 3}, {"unknown", 0}, {"unknown", 4},
    };
    for (const ConversionCase &c : toText)
        EXPECT_EQ(CZOLInstallSetComponent::criticalityToString(c.number), c.text) << c.number;
}

} // namespace
