// The parameter entries of a command line, through the executor factory for
// every command index: the first byte picks the index and the factory's
// queued-update and silent flags, the rest is the line after the program
// name. The factory throws its unsupported-command error exactly for the
// indices that name no command, refuses exactly the queued update outside
// its mode and an account creation without a password, and hands out a
// product for everything else.
#include "fuzzsupport.h"

#include "commands/commandlineparser.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "entry/commandexecutorfactory.h"
#include "hintent/hintent.h"
#include "state/command.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace
{

// The data service and the metadata interface as the factory meets them:
// writes taken, reads answered, nothing stored.
class QuietDataService : public CNORVAInterface
{
public:
    QuietDataService() : CNORVAInterface(nullptr, false, false) {}
    int setString(const QString &, const QString &, const QString &, std::optional<QString> &) override { return 0; }
    bool isZolQueuedUpdateMode() const override { return queued; }
    bool queued = false;
};

class QuietMetadata : public CPEVRAMetadataInterface
{
public:
    explicit QuietMetadata(CNORVAInterface *dataService) : CPEVRAMetadataInterface(dataService, nullptr, false) {}
    int setString(const QString &, const QString &, const QString &) override { return 0; }
    QString getString(const QString &, const QString &member) override
    {
        return member == QLatin1String("OperationRequestor") ? QStringLiteral("OS Administrator")
                                                             : QStringLiteral("autodeployreboot");
    }
};

bool hasPasswordEntry(const HIntentList &entries)
{
    for (const HSharedPtr &entry : entries)
        if (entry->getString(QStringLiteral("parameter_name")).compare(QLatin1String("-p"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::TemporaryRoot();
    fuzzsupport::QuietStandardOutput();
    if (size < 1)
        return 0;
    const int index = data[0] % 33 - 1;
    const bool queued = (data[0] / 33) % 2 == 1;
    const bool silent = (data[0] / 66) % 2 == 1;
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));

    HIntentList entries;
    CCommandLineParser parser(nullptr);
    if (parser.parse(line)) {
        const HSharedPtr record = parser.getCommand();
        fuzzsupport::Check(!record.isNull(), "an accepted line has a record");
        const HSharedPtr parameters = record->getHIntent(QStringLiteral("parameters"));
        if (parameters)
            entries = parameters->getHIntentList(QStringLiteral("parameter"));
    }

    QuietDataService dataService;
    dataService.queued = queued;
    QuietMetadata metadata(&dataService);
    CCommandExecutorFactory factory(&metadata, nullptr, &dataService, false, false, silent, queued);
    const bool unsupported = index <= 0 || index == 24 || index > 30;
    const bool refused = (index == ZolQueuedUpdateCommandIndex && !queued) ||
                         (index == AppAccountCreateCommandIndex && !hasPasswordEntry(entries));
    CCommandExecutorSharedPtr product;
    try {
        const bool built = factory.createCommandExecutor(index, entries, product, false);
        fuzzsupport::Check(!unsupported, "an index that names no command is refused by the error");
        fuzzsupport::Check(built != refused, "exactly the two refusals answer false");
        fuzzsupport::Check(built == !product.isNull(), "a product exactly when true");
    } catch (const std::runtime_error &error) {
        fuzzsupport::Check(unsupported, "only an unsupported index throws");
        fuzzsupport::Check(
            std::strcmp(error.what(), "Failed to initialize command execution object; unsupported command") == 0,
            "the unsupported-command text");
    }
    return 0;
}
