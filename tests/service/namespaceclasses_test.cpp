// The controller namespace classes: what a default object holds, that clone
// and create keep the class, the system inventory's defaults under the
// new-generation flag, and the task-queue state conversions.
#include "generationflag.h"
#include "recorddescribe.h"

#include "state/operatingsystemsettingsns.h"
#include "state/qntasksettingsns.h"
#include "state/tasksettingsns.h"
#include "state/zoltaskqueuens.h"
#include "state/zrtoolsdeployresultns.h"
#include "state/zrtoolsns.h"
#include "state/zrtoolssettingsns.h"
#include "state/zrtoolssysteminventoryns.h"

#include <gtest/gtest.h>

#include <QScopedPointer>

#include <functional>
#include <ostream>
#include <string>

using testsupport::GenerationFlag;

namespace {

struct NamespaceClass
{
    const char *className;
    std::function<CHIntent *()> make;
    // Whether a record is of exactly this class.
    std::function<bool(const CHIntent *)> isOfClass;
};

void PrintTo(const NamespaceClass &c, std::ostream *os)
{
    *os << c.className;
}

template <typename T>
NamespaceClass namespaceClass()
{
    return {T::CLASS_NAME, [] { return new T(); },
            [](const CHIntent *record) { return record && typeid(*record) == typeid(T); }};
}

class NamespaceClasses : public ::testing::TestWithParam<NamespaceClass>
{
};

// A document as the adapter fills an object: parsed, then assigned in.
const char kDocument[] = R"({"Mode":"autostage","PollingIntervalInMinutes":5,)"
                         R"("RebootOptions":{"Action":"IfNeeded","DelaySeconds":60},)"
                         R"("TaskSettings":[{"Name":"one"},{"Name":"two"}]})";

TEST_P(NamespaceClasses, ADefaultObjectIsEmptyAndNamedAfterItsClass)
{
    const NamespaceClass &c = GetParam();
    GenerationFlag flag(false);
    QScopedPointer<CHIntent> record(c.make());
    EXPECT_EQ(record->getClassName(), QString::fromLatin1(c.className));
    EXPECT_TRUE(record->getMemberNames().isEmpty());
    EXPECT_FALSE(record->isActiveRecord());
    EXPECT_EQ(record->getParent(), nullptr);
}

TEST_P(NamespaceClasses, CloneKeepsTheClassAndIsADeepCopy)
{
    const NamespaceClass &c = GetParam();
    QScopedPointer<CHIntent> original(c.make());
    const HSharedPtr document = CHIntent::fromJsonString(QString::fromLatin1(kDocument));
    ASSERT_TRUE(document);
    original->assign(*document);
    original->setClassName(QString::fromLatin1(c.className));
    const QString before = describeRecord(*original);

    QScopedPointer<CHIntent> copy(original->clone());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(c.isOfClass(copy.data()));
    EXPECT_EQ(describeRecord(*copy), before);

    // Changing the copy, nested records included, leaves the original alone.
    copy->setString(QStringLiteral("Mode"), QStringLiteral("ondemand"));
    const HSharedPtr options = copy->getHIntent(QStringLiteral("RebootOptions"));
    ASSERT_TRUE(options);
    options->setInt(QStringLiteral("DelaySeconds"), 600);
    const HIntentList tasks = copy->getHIntentList(QStringLiteral("TaskSettings"));
    ASSERT_EQ(tasks.size(), 2);
    tasks.at(1)->setString(QStringLiteral("Name"), QStringLiteral("changed"));
    EXPECT_EQ(describeRecord(*original), before);
}

TEST_P(NamespaceClasses, CreateGivesADefaultObjectOfTheSameClass)
{
    const NamespaceClass &c = GetParam();
    GenerationFlag flag(false);
    QScopedPointer<CHIntent> filled(c.make());
    filled->setString(QStringLiteral("Mode"), QStringLiteral("autostage"));
    QScopedPointer<CHIntent> fresh(filled->create());
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(c.isOfClass(fresh.data()));
    EXPECT_EQ(fresh->getClassName(), QString::fromLatin1(c.className));
    EXPECT_TRUE(fresh->getMemberNames().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Classes, NamespaceClasses,
    ::testing::Values(namespaceClass<CZRToolsNS>(), namespaceClass<CZRToolsSettingsNS>(),
                      namespaceClass<CZRToolsSystemInventoryNS>(), namespaceClass<CTaskSettingsNS>(),
                      namespaceClass<COperatingSystemSettingsNS>(), namespaceClass<CQNTaskSettingsNS>(),
                      namespaceClass<CZOLTaskQueueNS>(), namespaceClass<CZRToolsDeployResultNS>()),
    [](const ::testing::TestParamInfo<NamespaceClass> &info) { return std::string(info.param.className); });

TEST(NamespaceCopy, TheCopyConstructorKeepsClassAndMembers)
{
    CZRToolsSettingsNS original;
    original.setString(QStringLiteral("RequestStatus"), QStringLiteral("Idle"));
    const CZRToolsSettingsNS copy(original);
    EXPECT_EQ(describeRecord(copy), describeRecord(original));
    EXPECT_EQ(copy.getClassName(), QStringLiteral("CZRToolsSettingsNS"));
}

// --- the system inventory's defaults -------------------------------------------

const char kWithODataMembers[] =
    R"(CZRToolsSystemInventoryNS{@odata.context:String="/redfish/v1/$metadata#pevra.pevra/",)"
    R"(@odata.id:String="/redfish/v1/Systems/1/zrpevra/systeminventory/"})";

TEST(SystemInventoryNamespace, StartsWithItsODataMembersOnlyUnderTheNewGenerationFlag)
{
    auto expected = [](bool flag) {
        return QString::fromLatin1(flag ? kWithODataMembers : "CZRToolsSystemInventoryNS{}");
    };
    for (bool set : {true, false}) {
        SCOPED_TRACE(set ? "flag set" : "flag clear");
        GenerationFlag flag(set);
        const CZRToolsSystemInventoryNS built;
        EXPECT_EQ(describeRecord(built), expected(set));
        // create follows the flag as it is when create runs.
        CGlobal::setNewGenerationController(!set);
        QScopedPointer<CHIntent> created(built.create());
        ASSERT_TRUE(created);
        EXPECT_EQ(describeRecord(*created), expected(!set));
        EXPECT_EQ(describeRecord(built), expected(set));
    }
}

TEST(SystemInventoryNamespace, AssignmentReplacesTheDefaults)
{
    GenerationFlag flag(true);
    CZRToolsSystemInventoryNS inventory;
    const HSharedPtr document =
        CHIntent::fromJsonString(QStringLiteral(R"({"@odata.id":"/elsewhere/","Components":["a"]})"));
    ASSERT_TRUE(document);
    inventory.assign(*document);
    EXPECT_EQ(inventory.getString(QStringLiteral("@odata.id")), QStringLiteral("/elsewhere/"));
    EXPECT_FALSE(inventory.hasMember(QStringLiteral("@odata.context")));
    EXPECT_EQ(inventory.getStringList(QStringLiteral("Components")), QStringList{QStringLiteral("a")});
}

// --- checks that always pass ---------------------------------------------------

TEST(TaskSettingsNamespace, EveryDocumentPasses)
{
    CTaskSettingsNS empty;
    EXPECT_TRUE(empty.validate());
    CTaskSettingsNS arbitrary;
    arbitrary.assign(*CHIntent::fromJsonString(QStringLiteral(R"({"TaskSettings":"not a list","x":[1,2]})")));
    EXPECT_TRUE(arbitrary.validate());
}

// --- task-queue states -----------------------------------------------------------

struct StateTextCase
{
    const char *name;
    QString text;
    int state;
};

void PrintTo(const StateTextCase &c, std::ostream *os)
{
    *os << c.name;
}

class TaskQueueStateFromText : public ::testing::TestWithParam<StateTextCase>
{
};

TEST_P(TaskQueueStateFromText, ComparesTheWholeTextIgnoringCase)
{
    EXPECT_EQ(CZOLTaskQueueNS::stateFromString(GetParam().text), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TaskQueueStateFromText,
    ::testing::Values(StateTextCase{"Pending", "Pending", TaskQueueItemPending},
                      StateTextCase{"PendingLowerCase", "pending", TaskQueueItemPending},
                      StateTextCase{"InProgressCapitals", "INPROGRESS", TaskQueueItemInProgress},
                      StateTextCase{"Complete", "Complete", TaskQueueItemComplete},
                      StateTextCase{"Expired", "eXpired", TaskQueueItemExpired},
                      StateTextCase{"Exception", "Exception", TaskQueueItemException},
                      StateTextCase{"Empty", "", TaskQueueItemUnknown},
                      StateTextCase{"UnknownWord", "Unknown", TaskQueueItemUnknown},
                      StateTextCase{"TrailingBlank", "Pending ", TaskQueueItemUnknown},
                      StateTextCase{"Prefix", "InProg", TaskQueueItemUnknown}),
    [](const ::testing::TestParamInfo<StateTextCase> &info) { return std::string(info.param.name); });

TEST(TaskQueueStateToText, NamesTheFiveStatesAndUnknownForAnyOtherCode)
{
    const char *names[] = {"Unknown", "Pending", "InProgress", "Complete", "Expired", "Exception"};
    for (int state = 0; state <= 5; ++state) {
        EXPECT_EQ(CZOLTaskQueueNS::stateToString(state), QString::fromLatin1(names[state]));
        EXPECT_EQ(CZOLTaskQueueNS::stateFromString(CZOLTaskQueueNS::stateToString(state)), state);
    }
    for (int state : {-1, 6, 1000})
        EXPECT_EQ(CZOLTaskQueueNS::stateToString(state), QStringLiteral("Unknown")) << state;
}

} // namespace
