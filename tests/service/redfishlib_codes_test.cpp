// The controller client's result codes: the HTTP judgement of an answer
// and the two maps of library codes, for every value they name and for
// codes they do not; and the BLOB command line's values.
#include "redfishlib_fixture.h"

#include <ostream>

namespace {

using redfishlibtest::BareRedfishLib;

struct ValidationRow
{
    const char *name;
    const char *operation;
    int status;
    const char *output;
    int result;
};

void PrintTo(const ValidationRow &row, std::ostream *out) { *out << row.name; }

class Validation : public ::testing::TestWithParam<ValidationRow>
{
};

TEST_P(Validation, GivesTheAdaptersCode)
{
    const ValidationRow &row = GetParam();
    BareRedfishLib lib;
    EXPECT_EQ(lib.validateOutput(QString::fromLatin1(row.operation), row.status, QByteArray(row.output)), row.result);
}

const ValidationRow kValidationRows[] = {
    {"GetObject", "rawget", 200, "{\"a\":1}", 0},
    {"GetArray", "rawget", 200, "[]", 23},
    {"GetWithoutBody", "rawget", 200, "", 23},
    // Only the name as the adapter writes it asks for an object.
    {"GetInCapitals", "RAWGET", 200, "[]", 0},
    {"PostWithoutObject", "rawpost", 200, "[]", 0},
    {"Created", "rawpost", 201, "", 0},
    {"PreconditionFailed", "rawpatch", 412, "", 17},
    {"ServerError", "rawget", 500, "{}", 18},
    {"NoContent", "rawput", 204, "", 20},
    {"BadRequest", "rawpost", 400, "{}", 21},
    {"Unauthorized", "rawget", 401, "{}", 22},
    {"NotFound", "rawdelete", 404, "{}", 72},
    {"UnsupportedMediaType", "rawput", 415, "{}", 99},
    {"OtherStatus", "rawget", 503, "{}", 32},
    {"Accepted", "rawpost", 202, "{}", 32},
    {"NoStatus", "rawget", 0, "", 32},
    {"DownloadWhateverTheStatus", "downloadcomp", 404, "", 0},
    {"BlobCommandInCapitals", "ZRGOOEY", 0, "", 0},
};

INSTANTIATE_TEST_SUITE_P(Statuses, Validation, ::testing::ValuesIn(kValidationRows),
                         [](const ::testing::TestParamInfo<ValidationRow> &info) { return info.param.name; });

TEST(ResultMaps, ChannelAndNetworkCodes)
{
    BareRedfishLib lib;
    struct Row
    {
        int code, channel, vnic;
    };
    const Row rows[] = {{0, 0, 0},    {-13, 128, 1}, {-8, 125, 1},  {-5, 124, 1}, {-11, 1, 131}, {-12, 1, 1},
                        {-1, 1, 1},   {-2, 1, 1},    {-4, 1, 1},    {-14, 1, 1},  {-62, 1, 1},   {1, 1, 1},
                        {128, 1, 1},  {-100, 1, 1}};
    for (const Row &row : rows) {
        EXPECT_EQ(lib.mapChannelResult(row.code), row.channel) << row.code;
        EXPECT_EQ(lib.mapVnicResult(row.code), row.vnic) << row.code;
    }
}

struct ArgumentRow
{
    const char *name;
    const char *line;
    bool valid;
    const char *nameSpace, *key, *file;
};

void PrintTo(const ArgumentRow &row, std::ostream *out) { *out << row.name; }

class BlobArguments : public ::testing::TestWithParam<ArgumentRow>
{
};

TEST_P(BlobArguments, ReadsTheValuesAfterTheirFlags)
{
    const ArgumentRow &row = GetParam();
    BareRedfishLib lib;
    QString nameSpace = QStringLiteral("old"), key = QStringLiteral("old"), file = QStringLiteral("old");
    EXPECT_EQ(lib.parseBlobArguments(QString::fromLatin1(row.line), nameSpace, key, file), row.valid);
    EXPECT_EQ(nameSpace.toStdString(), row.nameSpace);
    EXPECT_EQ(key.toStdString(), row.key);
    EXPECT_EQ(file.toStdString(), row.file);
}

const ArgumentRow kArgumentRows[] = {
    {"List", "--list --namespace tmp", true, "tmp", "", ""},
    {"ListInCapitals", "--LIST --NAMESPACE tmp", true, "tmp", "", ""},
    {"ListWithoutNamespace", "--list --namespace ", false, "", "", ""},
    {"Delete", "--delete --key k1 --namespace tmp", true, "tmp", "k1", ""},
    {"DeleteWithoutKey", "--delete --namespace tmp", false, "tmp", "", ""},
    {"Read", "--read --key k1 --namespace tmp -f /tmp/out", true, "tmp", "k1", "/tmp/out"},
    {"ReadWithoutFile", "--read --key k1 --namespace tmp", false, "tmp", "k1", ""},
    {"WriteFileFirst", "--write -f /tmp/in --key k1 --namespace tmp", true, "tmp", "k1", "/tmp/in"},
    {"FlagAtTheEnd", "--write --key k1 --namespace", false, "", "k1", ""},
    // A double blank is an empty word: the namespace is that empty word.
    {"DoubleBlank", "--list --namespace  tmp", false, "", "", ""},
    {"Empty", "", false, "", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Lines, BlobArguments, ::testing::ValuesIn(kArgumentRows),
                         [](const ::testing::TestParamInfo<ArgumentRow> &info) { return info.param.name; });

} // namespace
