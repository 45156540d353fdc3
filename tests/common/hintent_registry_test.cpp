// The class registry: create-by-name for record files, reports and the store.
// ctest runs every test in a process of its own; the names registered here
// are distinct per test so that a run of the whole binary works too.
#include "hintent_testrecords.h"

#include <QTextCodec>
#include <gtest/gtest.h>

namespace {

// Registrations last for the process, so a repeated run needs new names.
QString uniqueName(const char *base)
{
    static int runs = 0;
    return QString::fromLatin1(base) + QString::number(++runs);
}

// The record classes of the program, and some test units, register while the
// process starts, so by the time a test runs the registry exists. This
// object is built ahead of every ordinary start-up initialiser: it records
// what the registry answers before any registration, puts a Latin-1 codec in
// place and then makes the first registration of the process itself.
struct FirstRegistration
{
    FirstRegistration()
    {
        registryWasEmpty = CHIntent::registeredClasses().isEmpty();
        if (!registryWasEmpty)
            return;
        registeredBefore = CHIntent::isClassRegistered("CTestSettings");
        prototypeBefore = !CHIntent::getRegisteredClass("CTestSettings").isNull();
        QScopedPointer<CHIntent> strict(CHIntent::createInstance("CTestSettings", false));
        strictCreateBefore = !strict.isNull();
        QScopedPointer<CHIntent> plain(CHIntent::createInstance("CTestSettings", true));
        plainClassBefore = plain ? plain->getClassName() : QStringLiteral("(null)");
        plainMembersBefore = plain ? plain->getMemberNames().size() : -1;

        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
        CHIntent::registerClass("CTestSettings", HSharedPtr(new CTestSettings()));
    }

    bool registryWasEmpty = false;
    bool registeredBefore = true;
    bool prototypeBefore = true;
    bool strictCreateBefore = true;
    QString plainClassBefore;
    int plainMembersBefore = -1;
};

FirstRegistration firstRegistration __attribute__((init_priority(101)));

TEST(HIntentRegistry, FirstRegistrationCreatesRegistryAndSetsUtf8)
{
    ASSERT_TRUE(firstRegistration.registryWasEmpty) << "a class was registered ahead of the first-registration probe";
    EXPECT_FALSE(firstRegistration.registeredBefore);
    EXPECT_FALSE(firstRegistration.prototypeBefore);
    EXPECT_FALSE(firstRegistration.strictCreateBefore);
    EXPECT_EQ(firstRegistration.plainClassBefore, "CTestSettings");
    EXPECT_EQ(firstRegistration.plainMembersBefore, 0);

    EXPECT_TRUE(CHIntent::isClassRegistered("CTestSettings"));
    EXPECT_EQ(QTextCodec::codecForLocale()->name(), QByteArray("UTF-8"));
    const QString umlauts = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f");
    EXPECT_EQ(umlauts.toLocal8Bit(), QByteArray("Gr\xc3\xbc\xc3\x9f"));
    EXPECT_EQ(QString::fromLocal8Bit("Gr\xc3\xbc\xc3\x9f"), umlauts);
}

TEST(HIntentRegistry, FirstRegistrationOfANameWins)
{
    const size_t trackedBefore = CTrackedRecord::live().size();
    const QString name = uniqueName("CFirstWins");
    const HSharedPtr first(new CTestSettings());
    CHIntent::registerClass(name, first);
    CHIntent::registerClass(name, HSharedPtr(new CTrackedRecord()));

    EXPECT_EQ(CHIntent::getRegisteredClass(name), first);
    EXPECT_EQ(CHIntent::registeredClasses().count(name), 1);
    QScopedPointer<CHIntent> created(CHIntent::createInstance(name, false));
    EXPECT_NE(dynamic_cast<CTestSettings *>(created.data()), nullptr);
    // The later prototype was not kept.
    EXPECT_EQ(CTrackedRecord::live().size(), trackedBefore);
}

TEST(HIntentRegistry, CreateByNameMakesFreshDefaults)
{
    const QString name = uniqueName("CSettingsByName");
    CHIntentRegistrar<CTestSettings> registration(name.toUtf8().constData());
    const HSharedPtr prototype = CHIntent::getRegisteredClass(name);
    ASSERT_TRUE(prototype);

    QScopedPointer<CHIntent> one(CHIntent::createInstance(name, false));
    QScopedPointer<CHIntent> two(CHIntent::createInstance(name, true));
    ASSERT_TRUE(one && two);
    EXPECT_NE(one.data(), two.data());
    EXPECT_NE(one.data(), prototype.data());
    EXPECT_NE(dynamic_cast<CTestSettings *>(one.data()), nullptr);
    EXPECT_EQ(one->getClassName(), name);
    EXPECT_TRUE(one->isActiveRecord());
    EXPECT_EQ(one->getString("Mode"), "ondemand");
    EXPECT_EQ(one->getIntList("Ports"), IntList{443});
    EXPECT_EQ(one->getInt("h_id"), -1);

    one->setString("Mode", "auto");
    EXPECT_EQ(prototype->getString("Mode"), "ondemand");
    EXPECT_EQ(prototype->getClassName(), "CTestSettings");
}

TEST(HIntentRegistry, UnregisteredNameAndNullPrototype)
{
    EXPECT_EQ(CHIntent::createInstance("anonymous", false), nullptr);
    QScopedPointer<CHIntent> plain(CHIntent::createInstance("anonymous", true));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getClassName(), "anonymous");
    EXPECT_TRUE(plain->getMemberNames().isEmpty());
    EXPECT_FALSE(plain->isActiveRecord());
    EXPECT_EQ(plain->getParent(), nullptr);

    CHIntent::registerClass("CNullPrototype", HSharedPtr());
    EXPECT_FALSE(CHIntent::isClassRegistered("CNullPrototype"));
    EXPECT_EQ(CHIntent::createInstance("CNullPrototype", false), nullptr);
}

TEST(HIntentRegistry, RegistryKeepsPrototypeAfterTheRegistrarGoes)
{
    const QString name = uniqueName("CTrackedByName");
    const size_t trackedBefore = CTrackedRecord::live().size();
    {
        CHIntentRegistrar<CTrackedRecord> registration(name.toUtf8().constData());
    }
    ASSERT_TRUE(CHIntent::isClassRegistered(name));
    EXPECT_EQ(CHIntent::getRegisteredClass(name), CHIntent::getRegisteredClass(name));
    EXPECT_EQ(CTrackedRecord::live().size(), trackedBefore + 1);
}

TEST(HIntentRegistry, MacroRegistersUnderTheClassName)
{
    // At namespace scope in a record class's unit this runs before main; here
    // it runs on first entry, which exercises the same registrar.
    PEVRA_REGISTER_HINTENT_CLASS(CTestSettings)
    ASSERT_TRUE(CHIntent::isClassRegistered("CTestSettings"));
    QScopedPointer<CHIntent> created(CHIntent::createInstance("CTestSettings", false));
    ASSERT_NE(dynamic_cast<CTestSettings *>(created.data()), nullptr);
    EXPECT_EQ(created->getListSize("Ports"), 1);
}

QStringList dumpedLines;

void captureDebug(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    dumpedLines << QString::fromLatin1(context.category) + " " + message;
}

TEST(HIntentRegistry, DumpWritesOneLinePerEntry)
{
    CHIntent::registerClass("CDumped", HSharedPtr(new CTestSettings()));
    dumpedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
    CHIntent::dumpRegisteredClasses();
    qInstallMessageHandler(previous);
    EXPECT_EQ(dumpedLines.size(), CHIntent::registeredClasses().size());
    EXPECT_TRUE(dumpedLines.contains("default \"CDumped\" = \"CTestSettings\"")) << dumpedLines.join('\n').toStdString();
}

} // namespace
