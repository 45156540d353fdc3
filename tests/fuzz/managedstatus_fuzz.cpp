// The managed-mode STATUS over any controller answers: the input is the
// task queue's answer, a zero byte, then the component repository's answer
// (no zero byte: the repository read fails). Whatever the answers hold, the
// command answers 0 or 1 and prints the status report, then the inventory
// heading, five count lines
// whose kind counts never pass the queued count, and a numbered section for
// every queued component.
#include "fuzzsupport.h"

#include "app/kavalorstatuscommandexecutor.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "zol/norvaadapter.h"
#include "zol/norvaanswer.h"
#include "zol/redfishlib.h"

#include <QByteArray>
#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

const QString kQueue = QStringLiteral("/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=.");
const QString kRepository = QStringLiteral("/redfish/v1/UpdateService/ComponentRepository/?$expand=.");
const QByteArray kHeader = "\n--------------------\n[ INVENTORY REPORT ]\n--------------------\n\n";

// A controller client that finds no controller, at once: the report's other
// controller questions (managers, security state, certificate login) end
// without a detection that would wait between its attempts.
class AbsentControllerLib : public CRedfishLib
{
public:
    AbsentControllerLib(const QString &userName, const QString &password)
        : CRedfishLib(userName, password, true, QString(), QString(), QString(), Start::MaterialOnly)
    {
    }
    bool isZolTypeDetected() override { return false; }
    bool isZolSevenOrLater() override { return false; }
    int getSecurityState(QString &) override { return 1; }
};

// Answers the two reads as the adapter reads an answer: the record of its
// JSON, or 1 without one; an absent answer fails with 72.
class AnsweringAdapter : public CNORVAAdapter
{
public:
    AnsweringAdapter() : CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, true) {}
    std::unique_ptr<CRedfishLib> newRedfishLib(const QString &userName, const QString &password, bool, const QString &,
                                               const QString &, const QString &) override
    {
        return std::unique_ptr<CRedfishLib>(new AbsentControllerLib(userName, password));
    }
    int getUri(const QString &uri, HSharedPtr &out, QString &) override
    {
        const QByteArray *answer = uri == kQueue ? &queue : uri == kRepository ? &repository : nullptr;
        if (!answer || (answer == &repository && !repositoryAnswers))
            return 72;
        const HSharedPtr record = CNORVAAnswer::record(*answer);
        if (!record)
            return 1;
        out = record;
        return 0;
    }
    QByteArray queue, repository;
    bool repositoryAnswers = false;
};

class QueuedMode : public CPEVRAMetadataInterface
{
public:
    QueuedMode(CNORVAInterface *dataService, CJsonInterface *store) : CPEVRAMetadataInterface(dataService, store, false)
    {
    }
    bool isZolQueuedUpdateMode() override { return true; }
};

struct Setup
{
    Setup()
    {
        const std::string root = fuzzsupport::TemporaryRoot();
        QDir().mkpath(QString::fromStdString(root + "/opt/pevra/tmp"));
        // Standard output goes to a file of the root, read back per input.
        outputPath = root + "/stdout.txt";
        fuzzsupport::Check(std::freopen(outputPath.c_str(), "w+", stdout) != nullptr, "freopen");
        adapter.reset(new AnsweringAdapter());
        dataService.reset(new CNORVAInterface(adapter.get(), false, false));
        metadata.reset(new QueuedMode(dataService.get(), &store));
    }
    std::string outputPath;
    std::unique_ptr<AnsweringAdapter> adapter;
    std::unique_ptr<CNORVAInterface> dataService;
    // The status report's records: none, so every line is its default.
    CJsonInterface store{false, nullptr};
    std::unique_ptr<QueuedMode> metadata;
};

QByteArray printedSoFar()
{
    std::fflush(stdout);
    QByteArray text;
    std::rewind(stdout);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdout)) > 0)
        text.append(buffer, static_cast<int>(n));
    return text;
}

// The value of the count line of key at the start of the report.
int countOf(const QByteArray &printed, const char *key)
{
    const QRegularExpression line(QStringLiteral("^%1\\.*: ([0-9]+) *$").arg(QLatin1String(key)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(printed));
    fuzzsupport::Check(match.hasMatch(), "a count line is missing", key);
    return match.captured(1).toInt();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup setup;
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const int split = input.indexOf('\0');
    setup.adapter->queue = split < 0 ? input : input.left(split);
    setup.adapter->repositoryAnswers = split >= 0;
    setup.adapter->repository = split < 0 ? QByteArray() : input.mid(split + 1);

    fuzzsupport::Check(::ftruncate(fileno(stdout), 0) == 0, "ftruncate");
    std::rewind(stdout);
    int result;
    {
        CKavalorStatusCommandExecutor status(false, false, setup.metadata.get(), false, false);
        result = status.execute();
    }
    const QByteArray whole = printedSoFar();
    fuzzsupport::Check(result == 0 || result == 1, "an answer other than 0 or 1");
    fuzzsupport::Check(whole.startsWith("System Update Manager"), "no status report first");
    const int heading = whole.indexOf(kHeader);
    fuzzsupport::Check(heading > 0, "no inventory heading", whole.left(200).toStdString());
    const QByteArray printed = whole.mid(heading);
    const int queued = countOf(printed, "ComponentCountInZolTaskQueue");
    for (const char *kind : {"PEVRAUpdateableComponents", "UEFIUpdateableComponents", "ZolUpdateableComponents"})
        fuzzsupport::Check(countOf(printed, kind) <= queued, "a kind counted more often than components", kind);
    for (int number = 1; number <= queued; ++number)
        fuzzsupport::Check(printed.contains("\nComponent " + QByteArray::number(number) + ")\n"),
                           "a queued component without its section");
    return 0;
}
