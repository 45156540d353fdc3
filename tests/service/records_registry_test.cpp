// The start-up registrations of the record classes: their fixed order, the
// first prototype of a name kept, the names left unregistered, and what a
// program linked exactly as pevra is finds registered.
#include "../common/logger_testsupport.h"
#include "records_documents.h"
#include "state/recordregistrations.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace recorddocuments;

namespace {

// In the order they run; the inventory item classes twice.
const char *const kRegistrationOrder[] = {
    "CZOLInstallSetComponent", "CPEVRAZolDetails", "CPEVRAData", "CPEVRASettingsData", "CQNData",
    "CSystemInventory", "CFailedDependencyComponents", "CComponentInventory", "CFailedDependencyComponents",
    "CComponentInventory", "CQNInstallState", "CPEVRASchedule", "CQNInstallSchedule",
};

QStringList registrationOrder()
{
    QStringList names;
    for (const char *name : kRegistrationOrder)
        names << QString::fromLatin1(name);
    return names;
}

QStringList registeredNames()
{
    QStringList names;
    for (const RecordDocument &document : kDocuments) {
        if (document.registered)
            names << QString::fromLatin1(document.className);
    }
    names.sort();
    return names;
}

TEST(RecordRegistrations, RunInTheirOrderAndKeepTheFirstPrototypeOfAName)
{
    const QList<CRecordRegistrations::Registration> made = CRecordRegistrations::made();
    QStringList names;
    for (const CRecordRegistrations::Registration &registration : made)
        names << registration.className;
    ASSERT_EQ(names, registrationOrder());

    QStringList seen;
    for (const CRecordRegistrations::Registration &registration : made) {
        SCOPED_TRACE(registration.className.toStdString());
        const HSharedPtr registered = CHIntent::getRegisteredClass(registration.className);
        ASSERT_TRUE(registered && registration.prototype);
        const bool first = !seen.contains(registration.className);
        seen << registration.className;
        EXPECT_EQ(registered == registration.prototype, first);
        // A later prototype is a default record of the same class.
        EXPECT_EQ(typeNameOf(*registered), typeNameOf(*registration.prototype));
        EXPECT_EQ(CHIntent::toJson(*registered), CHIntent::toJson(*registration.prototype));
    }
    EXPECT_EQ(CHIntent::registeredClasses().count(QStringLiteral("CComponentInventory")), 1);
}

TEST(RecordRegistrations, LeaveNestedOptionAndNamespaceClassesUnregistered)
{
    for (const char *name : kUnregisteredNames) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(CHIntent::isClassRegistered(name));
        QScopedPointer<CHIntent> strict(CHIntent::createInstance(name, false));
        EXPECT_TRUE(strict.isNull());
        QScopedPointer<CHIntent> plain(CHIntent::createInstance(name, true));
        ASSERT_FALSE(plain.isNull());
        EXPECT_TRUE(isOfType(*plain, typeid(CHIntent)));
        EXPECT_EQ(plain->getClassName(), name);
        EXPECT_TRUE(plain->getMemberNames().isEmpty());
    }
}

// What the probe says of one created record.
struct ProbedRecord
{
    QString line;
    QString members;
};

class BuiltProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeDirectory(QStringLiteral("/opt/pevra/vital"));
        QStringList arguments;
        for (const RecordDocument &document : kDocuments)
            arguments << QString::fromLatin1(document.className);
        for (const char *name : kUnregisteredNames)
            arguments << QString::fromLatin1(name);
        QProcess probe;
        probe.start(QStringLiteral(PEVRA_RECORD_PROBE), arguments);
        ASSERT_TRUE(probe.waitForFinished(60000)) << "the probe did not finish";
        ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    // The lines that start with the word, without it.
    QStringList linesOf(const char *word) const
    {
        QStringList found;
        const QString prefix = QString::fromLatin1(word) + ' ';
        for (const QString &line : lines) {
            if (line.startsWith(prefix))
                found << line.mid(prefix.size());
        }
        return found;
    }

    // The line the probe wrote for name after word, split at " members=".
    ProbedRecord probed(const char *word, const QString &name) const
    {
        for (const QString &line : linesOf(word)) {
            if (line.section(' ', 0, 0) != name)
                continue;
            const int split = line.indexOf(QLatin1String(" members="));
            if (split < 0)
                return {line, QString()};
            return {line.left(split), line.mid(split + 9)};
        }
        return {QStringLiteral("<no line>"), QString()};
    }

    QByteArray recordFile(const char *className) const
    {
        QFile file(root.real(CHIntent::jsonFilePath(className)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    testsupport::TempRoot root;
    QStringList lines;
};

TEST_F(BuiltProgram, HasEveryRegisteredClassAndTheValueTypes)
{
    EXPECT_EQ(linesOf("valuetype"), QStringList({"HSharedPtr ok", "HIntentList ok", "IntList ok",
                                                 "DoubleList ok", "BoolList ok"}));
    EXPECT_EQ(linesOf("registered"), registeredNames());
}

TEST_F(BuiltProgram, CreatesEachRegisteredClassWithItsDefaults)
{
    for (const RecordDocument &document : kDocuments) {
        SCOPED_TRACE(document.className);
        const QString name = QString::fromLatin1(document.className);
        const ProbedRecord created = probed("create", name);
        if (!document.registered) {
            EXPECT_EQ(created.line, name + " refused");
            continue;
        }
        EXPECT_EQ(created.line, QStringLiteral("%1 class=%1 type=%1 active=%2 written=1")
                                    .arg(name)
                                    .arg(document.activeRecord ? 1 : 0));
        EXPECT_EQ(created.members, expectedMemberTypes(document));
        // The prototype was built during start-up, perhaps before the record
        // model had stored the value-type ids; its members are typed alike.
        EXPECT_EQ(probed("prototype", name).members, expectedMemberTypes(document));

        Json::Value stored;
        ASSERT_TRUE(parseJson(recordFile(document.className).toStdString(), stored));
        Json::Value expected;
        ASSERT_TRUE(parseJson(document.document, expected));
        EXPECT_EQ(stored, expected) << stored.toStyledString();
    }
}

TEST_F(BuiltProgram, RefusesTheUnregisteredNames)
{
    for (const char *name : kUnregisteredNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(probed("create", name).line, QString::fromLatin1(name) + " refused");
        EXPECT_TRUE(recordFile(name).isEmpty());
    }
}

} // namespace
