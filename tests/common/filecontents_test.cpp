#include "platform_testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>

using namespace testsupport;

namespace {

using FileContents = PlatformRoot;

TEST_F(FileContents, ReadsAWholeFileIntoATerminatedBuffer)
{
    writeFile(QStringLiteral("/opt/pevra/tmp/ten"), "0123456789");
    writeFile(QStringLiteral("/opt/pevra/tmp/binary"), QByteArray("a\0b", 3));
    writeFile(QStringLiteral("/opt/pevra/tmp/empty"), "");

    struct Case
    {
        const char *name;
        QString path;
        int result;
        QByteArray data;
        const char *logged;
    };
    const Case cases[] = {
        {"ten bytes", QStringLiteral("/opt/pevra/tmp/ten"), 0, "0123456789", nullptr},
        {"embedded zero byte", QStringLiteral("/opt/pevra/tmp/binary"), 0, QByteArray("a\0b", 3), nullptr},
        {"empty file", QStringLiteral("/opt/pevra/tmp/empty"), 1, QByteArray(),
         "Failed during ftell while determining the length of the file"},
        {"missing file", QStringLiteral("/opt/pevra/tmp/missing"), 1, QByteArray(),
         "Could not open the file /opt/pevra/tmp/missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char untouched = 'u';
        char *buffer = &untouched;
        int length = -7;
        ASSERT_EQ(CGlobal::readFileContents(c.path, buffer, length), c.result);
        if (c.result != 0) {
            EXPECT_EQ(buffer, &untouched) << "no buffer on failure";
            EXPECT_EQ(length, -7);
            EXPECT_TRUE(mainLog().contains(c.logged)) << mainLog().constData();
            continue;
        }
        ASSERT_NE(buffer, &untouched);
        EXPECT_EQ(length, c.data.size());
        EXPECT_EQ(QByteArray(buffer, length), c.data);
        EXPECT_EQ(buffer[length], '\0');
        std::free(buffer);
    }
}

struct MarkerCase
{
    const char *name;
    const char *text;
    const char *stripped;
    bool remains;
};

void PrintTo(const MarkerCase &c, std::ostream *os)
{
    *os << c.name;
}

class EnclosingMarkers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(EnclosingMarkers, RemovesOnlyAnEnclosingPair)
{
    const MarkerCase &c = GetParam();
    const QString opening = QStringLiteral("[<");
    const QString closing = QStringLiteral(">]");
    QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(CGlobal::stripEnclosingMarkers(text, opening, closing), c.remains);
    EXPECT_EQ(text.toStdString(), c.stripped);
    EXPECT_EQ(CGlobal::stripEnclosingMarkersCopy(QString::fromUtf8(c.text), opening, closing).toStdString(), c.stripped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnclosingMarkers,
    ::testing::Values(MarkerCase{"ValueWithBlanksOutside", "  [<value with blanks>]\t", "value with blanks", true},
                      MarkerCase{"OnlyABlankBetween", "[< >]", "", false},
                      MarkerCase{"NothingBetween", "[<>]", "", false},
                      MarkerCase{"OpeningMissing", " value>] ", "value>]", true},
                      MarkerCase{"ClosingMissing", "[<value", "[<value", true},
                      MarkerCase{"NoMarkers", " plain ", "plain", true},
                      MarkerCase{"ClosingBeforeOpening", ">]value[<", ">]value[<", true},
                      MarkerCase{"OverlappingMarkers", "[<]", "[<]", true},
                      MarkerCase{"FirstOpeningAndLastClosing", "[<a>]b[<c>]", "a>]b[<c", true},
                      MarkerCase{"TextAroundTheMarkers", "x[<y>]z", "xyz", true},
                      MarkerCase{"Empty", "", "", false}),
    [](const ::testing::TestParamInfo<MarkerCase> &info) { return std::string(info.param.name); });

TEST(LastPathComponent, IsTheLastNonEmptyComponent)
{
    const struct { const char *path; const char *last; } cases[] = {
        {"/opt/pevra/tmp/pevra_1.log", "pevra_1.log"},
        {"/var/tmp/pevra/stagingdirectory/", "stagingdirectory"},
        {"//a//", "a"},
        {"name", "name"},
        {"/", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CGlobal::getLastPathComponent(QString::fromUtf8(c.path)).toStdString(), c.last) << c.path;
}

TEST_F(FileContents, ExactlyOneVmexeFile)
{
    const QString directory = QStringLiteral("/opt/pevra/tmp/image");
    root.makeDirectory(directory);
    root.makeDirectory(directory + QStringLiteral("/folder.vmexe"));
    writeFile(directory + QStringLiteral("/readme.txt"));

    QString name = QStringLiteral("unchanged");
    EXPECT_EQ(CGlobal::findSingleVmexeFile(directory, name), 1);
    EXPECT_EQ(name, QStringLiteral("unchanged"));
    EXPECT_TRUE(mainLog().contains("One vmexe file is expected in path /opt/pevra/tmp/image, but 0 number vmexe files found"));

    writeFile(directory + QStringLiteral("/SETUP.VMEXE"));
    EXPECT_EQ(CGlobal::findSingleVmexeFile(directory, name), 0);
    EXPECT_EQ(name, QStringLiteral("SETUP.VMEXE"));

    writeFile(directory + QStringLiteral("/other.vmexe"));
    EXPECT_EQ(CGlobal::findSingleVmexeFile(directory, name), 1);
    EXPECT_TRUE(mainLog().contains("but 2 number vmexe files found"));
}

TEST_F(FileContents, CloseStandardFdsOnlyLogs)
{
    EXPECT_TRUE(CGlobal::closeStandardFds());
    for (int fd = 0; fd <= 2; ++fd)
        EXPECT_NE(::fcntl(fd, F_GETFD), -1) << fd;
    EXPECT_TRUE(mainLog().contains(":: ZRTools: closeStandardFds\n\n\n"));
}

} // namespace
