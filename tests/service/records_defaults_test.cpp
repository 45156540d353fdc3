// The default records of the persistent record classes: members, types,
// defaults and declaration order, as their record files hold them, and
// what create-by-name makes of each class name.
#include "../common/logger_testsupport.h"
#include "records_documents.h"
#include "generationflag.h"
#include "platform/global.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace recorddocuments;
using testsupport::GenerationFlag;

namespace {

// Returns the permission bits with the set-id and sticky bits but without the file type. A path
// that cannot be read gives 0, which fails a comparison with 0600.
mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Uses EXPECT because ASSERT cannot stand in a function that returns a value. A malformed document
// is reported by its class name, and the comparison still runs.
Json::Value expectedJson(const RecordDocument &document)
{
    Json::Value root;
    EXPECT_TRUE(parseJson(document.document, root)) << "malformed expected document of " << document.className;
    return root;
}

// Goes through the record's own JSON text so that records are compared as parsed values. Member
// order plays no part in such a comparison, so it has to be checked separately.
Json::Value jsonOf(const CHIntent &record)
{
    Json::Value root;
    EXPECT_TRUE(parseJson(CHIntent::toJson(record).toStdString(), root));
    return root;
}

// An active record carries the standard ids, both -1 by default; another record must not have
// STANDARD_ID at all.
void expectStandardMembers(const CHIntent &record, bool activeRecord)
{
    EXPECT_EQ(record.isActiveRecord(), activeRecord);
    EXPECT_EQ(record.hasMember(CHIntent::STANDARD_ID), activeRecord);
    if (activeRecord) {
        EXPECT_EQ(record.getLongLong(CHIntent::STANDARD_ID), -1);
        EXPECT_EQ(record.getLongLong(CHIntent::STANDARD_ATTACHABLE_ID), -1);
    }
}

class RecordDefaults : public ::testing::TestWithParam<RecordDocument>
{
protected:
    // The folder for the record files must exist under the temporary root before a record is
    // written.
    void SetUp() override { root.makeDirectory(QStringLiteral("/opt/pevra/vital")); }

    testsupport::TempRoot root;
    // Set for the whole test, before a record is built, because the default Mode depends on the
    // flag at that moment.
    GenerationFlag flag{true};
};

TEST_P(RecordDefaults, RecordFileHoldsTheDefaultsInDeclarationOrder)
{
    const RecordDocument &document = GetParam();
    const HSharedPtr record(document.make());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getClassName(), document.className);
    // This is the check of the order: the parsed JSON compared further down would be equal with
    // its members in another order.
    EXPECT_EQ(document.layout().memberNames(), topLevelKeys(document.document));
    // The types are checked on the record itself, since JSON text does not carry a member's
    // declared type.
    EXPECT_EQ(recordMemberTypes(*record), expectedMemberTypes(document));
    expectStandardMembers(*record, document.activeRecord);

    bool written = false;
    CHIntent::writeToJsonFile(record, document.className, &written);
    ASSERT_TRUE(written);
    const QString path = root.real(CHIntent::jsonFilePath(document.className));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Json::Value stored;
    ASSERT_TRUE(parseJson(file.readAll().toStdString(), stored));
    EXPECT_EQ(stored, expectedJson(document)) << stored.toStyledString();
    // Readable and writable by the owner alone, with no further bits set.
    EXPECT_EQ(modeOf(path), mode_t(0600));
}

TEST_P(RecordDefaults, CreateByNameGivesTheClassWithItsDefaultsOrNothing)
{
    const RecordDocument &document = GetParam();
    const HSharedPtr record(CHIntent::createInstance(document.className, false));
    // A class that is not registered gives a null record, and there is nothing more to check for
    // it.
    if (!document.registered) {
        EXPECT_FALSE(record);
        return;
    }
    ASSERT_TRUE(record);
    // The C++ type is checked as well as the class name, because the name is just text and a base
    // object could carry it.
    EXPECT_TRUE(isOfType(*record, document.type)) << typeNameOf(*record);
    EXPECT_EQ(record->getClassName(), document.className);
    EXPECT_EQ(recordMemberTypes(*record), expectedMemberTypes(document));
    EXPECT_EQ(jsonOf(*record), expectedJson(document));
    expectStandardMembers(*record, document.activeRecord);
}

INSTANTIATE_TEST_SUITE_P(Classes, RecordDefaults, ::testing::ValuesIn(kDocuments),
                         [](const ::testing::TestParamInfo<RecordDocument> &info) {
                             // The class name becomes the test's name, so it has to be unique
                             // among the documents.
                             return std::string(info.param.className);
                         });

// The update mode follows the new-generation flag as it stands when a
// record is built; the prototype, built before the entry point with the flag
// set, keeps "autostage" whatever the flag says later.
TEST(ProgramRecordMode, FollowsTheFlagWhenTheRecordIsBuilt)
{
    const struct
    {
        bool flag;
        const char *mode;
    } cases[] = {{true, "autostage"}, {false, "ondemand"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        QScopedPointer<CPEVRAData> built;
        QScopedPointer<CHIntent> created;
        {
            // The flag holds for this block, while the two records are declared outside it.
            GenerationFlag flag(c.flag);
            built.reset(new CPEVRAData());
            // Create-by-name must build a fresh record and not copy the prototype: with the flag
            // off the prototype still says "autostage", but the new record has to say "ondemand".
            created.reset(CHIntent::createInstance(QStringLiteral("CPEVRAData"), false));
            ASSERT_TRUE(created);
            EXPECT_EQ(built->getString("Mode"), c.mode);
            EXPECT_EQ(created->getString("Mode"), c.mode);
            // Turned round while both records exist, to show that the mode is fixed at
            // construction and not looked up at each read.
            CGlobal::setNewGenerationController(!c.flag);
            EXPECT_EQ(built->getString("Mode"), c.mode) << "a record built earlier changed with the flag";
        }
        const HSharedPtr prototype = CHIntent::getRegisteredClass(QStringLiteral("CPEVRAData"));
        ASSERT_TRUE(prototype);
        EXPECT_EQ(prototype->getString("Mode"), "autostage");
    }
}

// The nested records each record class declares, and of which class they are.
struct NestedCase
{
    const char *owner;
    const char *member;
    const char *nestedClass;
};

// A pair here needs a document for the owner and for the nested class, because both are looked up
// by name.
const NestedCase kNested[] = {
    {"CPEVRASettingsData", "InstallationOptions", "CPEVRAInstallationOptions"},
    {"CPEVRASettingsData", "OptionalComponents", "CPEVRAOptionalComponents"},
    {"CPEVRASettingsData", "RebootOptions", "CPEVRARebootOptions"},
    {"CPEVRASettingsData", "Schedule", "CPEVRASchedule"},
    {"CQNData", "InstallState", "CQNInstallState"},
    {"CQNData", "InstallSchedule", "CQNInstallSchedule"},
    {"CSystemInventory", "FailedDependencyComponents", "CFailedDependencyComponents"},
    {"CSystemInventory", "ComponentInventory", "CComponentInventory"},
};

void PrintTo(const NestedCase &c, std::ostream *os)
{
    *os << c.owner << '.' << c.member;
}

class NestedRecords : public ::testing::TestWithParam<NestedCase>
{
protected:
    // An unknown class gives a null pointer, which nestedOf passes on, so a wrong row ends at the
    // test's first assertion and not in a crash.
    static HSharedPtr make(const char *className)
    {
        const RecordDocument *document = findDocument(QString::fromLatin1(className));
        return document ? HSharedPtr(document->make()) : HSharedPtr();
    }
    static HSharedPtr nestedOf(const HSharedPtr &owner)
    {
        return owner ? owner->getHIntent(GetParam().member) : HSharedPtr();
    }
};

TEST_P(NestedRecords, AreDefaultRecordsOfTheirClassParentedToTheirOwner)
{
    const HSharedPtr owner = make(GetParam().owner);
    const HSharedPtr nested = nestedOf(owner);
    ASSERT_TRUE(nested);
    const RecordDocument *document = findDocument(GetParam().nestedClass);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(isOfType(*nested, document->type)) << typeNameOf(*nested);
    EXPECT_EQ(nested->getClassName(), GetParam().nestedClass);
    // The parent is compared by address, so a nested record that belongs to an equal but different
    // owner would fail.
    EXPECT_EQ(nested->getParent(), owner.data());
    expectStandardMembers(*nested, true);
    EXPECT_EQ(jsonOf(*nested), expectedJson(*document));
}

// Compares three owners: two made separately and a clone of the first. Their nested records must
// be equal in content but separate objects.
TEST_P(NestedRecords, BelongToOneOwnerEachAlsoAfterAClone)
{
    const HSharedPtr first = make(GetParam().owner);
    const HSharedPtr second = make(GetParam().owner);
    ASSERT_TRUE(first && second);
    const HSharedPtr clone(first->clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(typeNameOf(*clone), typeNameOf(*first));

    const HSharedPtr original = nestedOf(first);
    const HSharedPtr copy = nestedOf(clone);
    ASSERT_TRUE(original && copy && nestedOf(second));
    EXPECT_NE(copy.data(), original.data());
    // A clone that copied the parent pointer along with the members would still point at the first
    // owner here.
    EXPECT_EQ(copy->getParent(), clone.data());
    EXPECT_EQ(typeNameOf(*copy), typeNameOf(*original));
    EXPECT_EQ(jsonOf(*copy), jsonOf(*original));

    // A change to one owner's nested record shows nowhere else.
    ASSERT_TRUE(original->setString("ChangedMember", "changed"));
    // The added member would turn up here if the clone shared the nested record, and in the next
    // line if the owners shared one default.
    EXPECT_FALSE(copy->hasMember("ChangedMember"));
    EXPECT_FALSE(nestedOf(second)->hasMember("ChangedMember"));
}

INSTANTIATE_TEST_SUITE_P(Members, NestedRecords, ::testing::ValuesIn(kNested),
                         [](const ::testing::TestParamInfo<NestedCase> &info) {
                             // Joined with an underscore because GoogleTest does not accept a dot
                             // in a test name.
                             return std::string(info.param.owner) + "_" + info.param.member;
                         });

// Record lists are declared with no items: the member is there and a list
// read succeeds with nothing in it.
TEST(RecordLists, AreDeclaredEmptyAndReadable)
{
    CPEVRASettingsData settings;
    CQNData manager;
    // Held for the whole test, since the last case keeps just a raw pointer to this record.
    const HSharedPtr installState = manager.getHIntent("InstallState");
    ASSERT_TRUE(installState);
    const struct
    {
        const CHIntent *record;
        const char *member;
    } cases[] = {
        {&settings, "InstallSet"},
        {&settings, "AdditionalMessageIDs"},
        {installState.data(), "AdditionalMessageIDs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.member);
        // Starts as false so that the read itself has to set it: an empty list alone would look
        // the same as a failed read.
        bool ok = false;
        EXPECT_TRUE(c.record->getHIntentList(c.member, &ok).isEmpty());
        EXPECT_TRUE(ok);
        EXPECT_EQ(c.record->getListSize(c.member), 0);
    }
}

} // namespace
