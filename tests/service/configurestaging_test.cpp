// CONFIGURE's staging mode against the simulated controller: the floppy
// mounted, copied into the signature folder and ejected when this run
// brought it; one found in place copied and left; an unusable one ejected
// first, with the pause before the new one; and the failures of the ejects.
#include "virtualmedia_fixture.h"

#include "config/configurecommandexecutor.h"
#include "dataservice/norvainterface.h"

#include <QDir>

#include <rapidjson/document.h>

#include <memory>

namespace {

using namespace adaptertest;

// Runs the configure executor with the STAGE word against a simulated controller and judges the
// run by what it leaves: the copied files, the image in the slot, the requests made and the log.
// SetUp serves one good floppy image; a test may swap in two images with serveBoth, put one in the
// slot with insert, or script refusals, and then calls stage(). That call clears the request
// journal and the log just before execute(), so preparation must come first and later counts
// belong to the run alone.
const QString kSignatureFolder = QStringLiteral("/opt/pevra/signature_files");
const QString kFloppyMount = QStringLiteral("/vmfs/volumes/FLOPPY");
const char kFloppyUrl[] = "https://h/cfg.img";
const char kOtherUrl[] = "https://h/other.img";

// Returns the same single record whatever namespace and member are asked for, so these tests do
// not show where the executor looks for its tasks.
class TaskSettings : public CNORVAInterface
{
public:
    TaskSettings() : CNORVAInterface(nullptr, false, false) {}
    HIntentList getHIntentList(const QString &, const QString &, std::optional<QString> &) override
    {
        return HIntentList{recordFromJson(std::string(R"({"Properties":{"BaselineSettings":{"Type":"bios","SourceUri":")") +
                                          kFloppyUrl + "\"}}}")};
    }
};

class ConfigureStaging : public VirtualMediaTest
{
protected:
    void SetUp() override
    {
        VirtualMediaTest::SetUp();
        // A fatal assertion in the base SetUp ends just that function, so it has to be asked for
        // here before the simulator is used.
        if (HasFatalFailure())
            return;
            ASSERT_TRUE(serve(kFloppyUrl, floppy(), kFloppyMount));
    }
    QString floppy()
    {
        return medium(QStringLiteral("floppy"),
                      {{QStringLiteral("localStorageActuatorZIP.sig"), "sig"}, {QStringLiteral("signer.pub"), "key"}});
    }
    // The configuration floppy and another medium without its files (the
    // image map is replaced whole).
    void serveBoth()
    {
        const QString other = medium(QStringLiteral("other"), {{QStringLiteral("readme.txt"), "x"}});
        // Since the new map drops what SetUp served, the good floppy is named again beside the
        // other one. The paths go into the JSON unescaped, so they must hold no quotes or
        // backslashes.
        ASSERT_TRUE(sim.Op("virtual_media_images",
                           std::string("{\"images\":{\"") + kFloppyUrl + "\":{\"fixture\":\"" +
                               floppy().toStdString() + "\",\"host_mount\":\"" + kFloppyMount.toStdString() +
                               "\"},\"" + kOtherUrl + "\":{\"fixture\":\"" + other.toStdString() +
                               "\",\"host_mount\":\"/vmfs/volumes/OTHER\"}}}"));
    }
    int stage()
    {
        HSharedPtr stageWord(new CHIntent());
        stageWord->setString(QStringLiteral("parameter_name"), QStringLiteral("STAGE"));
        CConfigureCommandExecutor configure(false, true, {stageWord}, nullptr, &taskSettings, adapter.get(), true,
                                            false);
        // Without this, the requests of an earlier insert() would be counted by mediaRequests().
        // It is an EXPECT because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(sim.ClearJournal());
        log.takeEntries();
        return configure.execute();
    }
    // Has zolsim insert the image, as an earlier staging or the manager did.
    void insert(const char *url)
    {
        QString etag;
        ASSERT_EQ(adapter->insertVirtualMedia(QString::fromLatin1(url), QStringLiteral("Floppy"), etag), 0);
    }
    std::string floppyImage()
    {
        // Asks the simulator for its own state instead of trusting the adapter. An empty slot has
        // a null Image and gives "", while a failed query gives "no answer", which matches neither
        // "" nor a URL.
        rapidjson::Document doc;
        if (!sim.Op("managers", "{}", doc) || !doc.HasMember("managers"))
            return "no answer";
        const rapidjson::Value &slot = doc["managers"]["managers"][0][0];
        return slot["Image"].IsString() ? slot["Image"].GetString() : "";
    }
    QStringList signatureFiles() const
    {
        // entryList sorts by name, so floppyFiles must keep that order. A folder that does not
        // exist gives an empty list, just as an empty one does.
        return QDir(real(kSignatureFolder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    size_t mediaRequests()
    {
        // Counts reads as well as changes, since the method is not looked at; zero means the slot
        // was not even queried over HTTPS.
        size_t n = 0;
        for (const zolsimtest::HttpsRequest &r : sim.HttpsRequests())
            if (r.target.find("VirtualMedia") != std::string::npos)
                ++n;
        return n;
    }
    size_t pausesAfterEject()
    {
        // Matches waits of exactly 15000, so other waits do not disturb the count. stage() does
        // not reset the recorded waits.
        const std::vector<qint64> all = waits.sleeps();
        return static_cast<size_t>(std::count(all.begin(), all.end(), 15000));
    }

    const QStringList floppyFiles{QStringLiteral("localStorageActuatorZIP.sig"), QStringLiteral("signer.pub")};
    TaskSettings taskSettings;
};

TEST_F(ConfigureStaging, AFloppyThisRunMountedIsCopiedAndEjected)
{
    EXPECT_EQ(stage(), 0);
    EXPECT_EQ(signatureFiles(), floppyFiles);
    EXPECT_EQ(floppyImage(), "");
    EXPECT_EQ(ejects(), 1u);
    // The pause belongs to an eject that is followed by a new insert; the closing eject has none
    // after it.
    EXPECT_EQ(pausesAfterEject(), 0u);
    const Entries entries = log.takeEntriesOf(QStringLiteral("configurecommandexecutor"));
    for (const char *line : {"PEVRA will mount the correct image available in TaskSettings.",
                             "Floppy location = /vmfs/volumes/FLOPPY",
                             "The contents of the floppy image have been copied from /vmfs/volumes/FLOPPY to "
                             "/opt/pevra/signature_files",
                             "Floppy dismounted successfully"})
        EXPECT_EQ(count(entries, infoEntry(QString::fromLatin1(line))), 1u) << line;
}

TEST_F(ConfigureStaging, AFloppyFoundInPlaceIsCopiedAndLeft)
{
    insert(kFloppyUrl);
    EXPECT_EQ(stage(), 0);
    // Because stage() cleared the journal after insert(), zero here speaks for the staging run
    // itself: neither an insert nor an eject was tried.
    EXPECT_EQ(mediaRequests(), 0u) << "no virtual-media request";
    EXPECT_EQ(floppyImage(), kFloppyUrl);
    EXPECT_EQ(signatureFiles(), floppyFiles);
}

TEST_F(ConfigureStaging, AnUnusableFloppyIsEjectedFirstWithAPause)
{
    serveBoth();
    insert(kOtherUrl);
    EXPECT_EQ(stage(), 0);
    // The sequence is eject other.img, pause, insert cfg.img, copy, eject cfg.img: two ejects but
    // one pause.
    EXPECT_EQ(ejects(), 2u) << "the unusable image, then this run's";
    EXPECT_EQ(pausesAfterEject(), 1u);
    EXPECT_EQ(floppyImage(), "");
    EXPECT_EQ(signatureFiles(), floppyFiles);
    const Entries entries = log.takeEntriesOf(QStringLiteral("configurecommandexecutor"));
    EXPECT_EQ(count(entries, infoEntry(QStringLiteral("Required files are not available at mounted location."))), 1u);
    EXPECT_EQ(count(entries, infoEntry(QStringLiteral("PEVRA will dismount the existing image."))), 1u);
}

TEST_F(ConfigureStaging, TheLastEjectRefusedFailsTheRun)
{
    // The insert is the first slot PATCH; every one after it is refused.
    ASSERT_TRUE(sim.Fault(R"({"kind":"http_script","method":"PATCH","call":2,"count":10,"status":500})"));
    // The result is 1 although the files are in place, so a caller cannot take a failed run to
    // mean that nothing was copied. The message is expected at info level, unlike the errors of
    // the next test.
    EXPECT_EQ(stage(), 1);
    EXPECT_EQ(signatureFiles(), floppyFiles) << "the copy was made";
    EXPECT_EQ(count(log.takeEntriesOf(QStringLiteral("configurecommandexecutor")),
                    infoEntry(QStringLiteral("Dismounting the Floppy failed."))),
              1u);
}

TEST_F(ConfigureStaging, AnUnusableFloppyThatCannotBeEjectedEndsTheRun)
{
    serveBoth();
    insert(kOtherUrl);
    // Set after insert(), which needs a PATCH of its own to succeed; the first one refused is then
    // the eject of the unusable image.
    ASSERT_TRUE(sim.Fault(R"({"kind":"http_script","method":"PATCH","count":10,"status":500})"));
    EXPECT_EQ(stage(), 1);
    EXPECT_EQ(floppyImage(), kOtherUrl);
    // The run ends before the good floppy is mounted, so nothing reaches the signature folder.
    EXPECT_TRUE(signatureFiles().isEmpty());
    const Entries entries = log.takeEntriesOf(QStringLiteral("configurecommandexecutor"));
    EXPECT_EQ(count(entries, errorEntry(QStringLiteral(
                                 "Dismounting the existing path failed. Cannot continue with configure."))),
              1u);
    EXPECT_EQ(count(entries, errorEntry(QStringLiteral("Staging for configuration operation failed. The discovered "
                                                       "floppy path is incorrect"))),
              1u);
}

} // namespace
