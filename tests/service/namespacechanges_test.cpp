// What a run changed in a namespace it read, put over another copy: over
// the record (no fill) and over the controller's copy, which takes what it
// lacks from the record first, so a member or settings group the copy lacks
// arrives whole and never as the changed fields alone.
#include "dataservice/namespacechanges.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>
#include <string>

namespace {

HSharedPtr record(const char *json)
{
    const HSharedPtr parsed = CHIntent::fromJsonString(QString::fromUtf8(json));
    EXPECT_TRUE(parsed) << json;
    return parsed ? parsed : HSharedPtr(new CHIntent());
}

QJsonObject members(const CHIntent &target)
{
    return QJsonDocument::fromJson(CHIntent::toJson(target).toUtf8()).object();
}

struct ChangeCase
{
    const char *name;
    const char *read;
    const char *written;
    const char *target;
    // The record the target takes what it lacks from; nullptr: none.
    const char *absentFrom;
    const char *expected;
};

void PrintTo(const ChangeCase &c, std::ostream *os)
{
    *os << c.name;
}

const char kGroupRead[] = R"({"RebootAllowed":false,"InstallationOptions":{"Downgrade":false,"FirmwareOnly":false,"Rewrite":false,"SoftwareOnly":false}})";
const char kGroupWritten[] = R"({"RebootAllowed":false,"InstallationOptions":{"Downgrade":true,"FirmwareOnly":false,"Rewrite":false,"SoftwareOnly":false}})";
const char kRecord[] = R"({"RebootAllowed":false,"SaveLogs":true,"InstallationOptions":{"Downgrade":true,"FirmwareOnly":true,"Rewrite":false,"SoftwareOnly":false}})";

const ChangeCase kChangeCases[] = {
    // A field of a group goes over the target's group, whose other fields
    // stay (another run's FirmwareOnly).
    {"AFieldOverAGroupTheTargetHas", kGroupRead, kGroupWritten,
     R"({"RebootAllowed":true,"InstallationOptions":{"Downgrade":false,"FirmwareOnly":true,"Rewrite":false,"SoftwareOnly":false}})",
     nullptr,
     R"({"RebootAllowed":true,"InstallationOptions":{"Downgrade":true,"FirmwareOnly":true,"Rewrite":false,"SoftwareOnly":false}})"},
    {"AGroupTheCopyLacksComesWholeFromTheRecord", kGroupRead, kGroupWritten, R"({"RebootAllowed":true})", kRecord,
     R"({"RebootAllowed":true,"SaveLogs":true,"InstallationOptions":{"Downgrade":true,"FirmwareOnly":true,"Rewrite":false,"SoftwareOnly":false}})"},
    {"AGroupTheCopyHoldsAsNoGroupComesWholeFromTheRecord", kGroupRead, kGroupWritten,
     R"({"RebootAllowed":true,"SaveLogs":false,"InstallationOptions":5})", kRecord,
     R"({"RebootAllowed":true,"SaveLogs":false,"InstallationOptions":{"Downgrade":true,"FirmwareOnly":true,"Rewrite":false,"SoftwareOnly":false}})"},
    // Without a record to fill from, a target without the group gets the
    // changed fields only (the record itself always has its groups).
    {"WithoutARecordOnlyTheChangeGoes", kGroupRead, kGroupWritten, R"({"RebootAllowed":true})", nullptr,
     R"({"RebootAllowed":true,"InstallationOptions":{"Downgrade":true}})"},
    // A member the run did not change keeps the target's value, whatever
    // the record holds; a changed one takes the run's.
    {"AnUnchangedMemberKeepsTheTargetsValue", R"({"SaveLogs":true,"StageRetryCount":2})",
     R"({"SaveLogs":true,"StageRetryCount":3})", R"({"SaveLogs":false,"StageRetryCount":2})",
     R"({"SaveLogs":true,"StageRetryCount":5})", R"({"SaveLogs":false,"StageRetryCount":3})"},
    // A list is a change as a whole.
    {"AListIsChangedWhole", R"({"InstallSet":[{"Name":"a"}]})", R"({"InstallSet":[{"Name":"b"},{"Name":"c"}]})",
     R"({"InstallSet":[{"Name":"z"}]})", nullptr, R"({"InstallSet":[{"Name":"b"},{"Name":"c"}]})"},
};

class NamespaceChanges : public ::testing::TestWithParam<ChangeCase>
{
};

TEST_P(NamespaceChanges, GoOverTheTargetAsItIs)
{
    const ChangeCase &c = GetParam();
    const CNamespaceChanges changes(*record(c.read), *record(c.written));
    EXPECT_FALSE(changes.isEmpty());
    const HSharedPtr target = record(c.target);
    target->setClassName(QStringLiteral("CTarget"));
    const HSharedPtr source = c.absentFrom ? record(c.absentFrom) : HSharedPtr();

    changes.applyTo(*target, source.get());

    EXPECT_EQ(members(*target), members(*record(c.expected)))
        << CHIntent::toJson(*target).toStdString() << "\nexpected " << c.expected;
    EXPECT_EQ(target->getClassName(), QStringLiteral("CTarget"));
}

INSTANTIATE_TEST_SUITE_P(Cases, NamespaceChanges, ::testing::ValuesIn(kChangeCases),
                         [](const ::testing::TestParamInfo<ChangeCase> &info) { return std::string(info.param.name); });

TEST(NamespaceChangesOfAnUnchangedCopy, AreEmptyAndChangeNothing)
{
    const CNamespaceChanges changes(*record(kGroupRead), *record(kGroupRead));
    EXPECT_TRUE(changes.isEmpty());
    const HSharedPtr target = record(R"({"RebootAllowed":true})");
    changes.applyTo(*target);
    EXPECT_EQ(members(*target), members(*record(R"({"RebootAllowed":true})")));
}

} // namespace
