#include "shared/report.h"

#include "constants/dataservice.h"
#include "constants/messagecode.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "logger/loggingconstants.h"
#include "platform/systempath.h"
#include "shared/reportinternal.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace {

constexpr int kFieldWidth = 40;
const QString kSeparator = QStringLiteral("--------------------");
const QString kUpdateManagerRegistry = QStringLiteral("TRELMRegistryEN.json");
const QString kDeployResultsFolder = QStringLiteral("logs");
const QString kDeployResultsName = QStringLiteral("pevra_deploy_results.txt");

// Joins a directory and an entry; an absolute entry stands alone.
QString entryPath(const QString &directory, const QString &entry)
{
    if (CSystemPath::isAbsolute(entry))
        return entry;
    return directory + QLatin1Char('/') + entry;
}

// The placeholder that starts at text[at] ("%" and one or two digits, 1 to
// 99, as the numbered fills of the log texts read them): its number and
// length, or 0 when there is none.
int placeholderAt(const QString &text, int at, int &length)
{
    length = 0;
    if (text.at(at) != QLatin1Char('%') || at + 1 >= text.size() || !text.at(at + 1).isDigit())
        return 0;
    int number = text.at(at + 1).digitValue();
    length = 2;
    if (at + 2 < text.size() && text.at(at + 2).isDigit()) {
        number = number * 10 + text.at(at + 2).digitValue();
        length = 3;
    }
    if (number < 1) {
        length = 0;
        return 0;
    }
    return number;
}

} // namespace

CReport::CReport(CPEVRAMetadataInterface *metadataInterface, const QString &fileName, bool toFile)
    : m_metadataInterface(metadataInterface), m_inventorySummary(new CHIntent()), m_outputFileName(fileName),
      m_toFile(toFile)
{
    initStatusRecord();
    if (!m_toFile)
        return;
    m_file.setFileName(CSystemPath::resolve(m_outputFileName));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        REPORT_LOG(CLogger::Error, QStringLiteral("Failed to open %1 for writing").arg(m_outputFileName));
}

CReport::~CReport()
{
    if (m_toFile && m_file.isOpen())
        m_file.close();
}

// ---- the writer ----

void CReport::initStatusRecord()
{
    HSharedPtr record(new CHIntent());
    for (const char *label : {"System Update Manager", "Update Manager URL", "Task Status", "Baseline URI",
                              "Baseline Version", "Mode of Operation"})
        record->setString(QString::fromLatin1(label), QString());
    record->setString(QStringLiteral("Force Deploy"), QStringLiteral("No"));
    for (const char *label : {"Optional Components", "Scheduled Status", "Current Zol Time in UTC"})
        record->setString(QString::fromLatin1(label), QString());
    CNORVAInterface *dataService = m_metadataInterface ? m_metadataInterface->getNORVAInterface() : nullptr;
    if (dataService && dataService->hasDowngradeAndRewrite()) {
        record->setString(QStringLiteral("Downgrade"), QStringLiteral("No"));
        record->setString(QStringLiteral("Rewrite"), QStringLiteral("No"));
    }
    m_statusRecord = record;
}

void CReport::print(const QString &text)
{
    if (!m_toFile) {
        CGlobal::printToConsole(text, true);
        return;
    }
    if (!m_file.isOpen())
        return;
    m_file.write(text.toUtf8());
    m_file.write("\n");
}

QString CReport::keyValueLine(const QString &key, const QString &value)
{
    return key.leftJustified(kFieldWidth, QLatin1Char('.')) + QStringLiteral(": ") +
           value.leftJustified(kFieldWidth, QLatin1Char(' '));
}

void CReport::printLine(const QString &key, const QString &value, bool separatorFirst)
{
    if (separatorFirst)
        print(kSeparator);
    print(keyValueLine(key, value));
}

// ---- the message registries ----

QString CReport::fillPlaceholders(const QString &text, const QStringList &arguments)
{
    // The numbers in the text, lowest first, each given the next argument.
    std::map<int, QString> fills;
    for (int at = 0; at < text.size(); ++at) {
        int length = 0;
        if (const int number = placeholderAt(text, at, length))
            fills.emplace(number, QString());
        if (length > 0)
            at += length - 1;
    }
    int index = 0;
    for (auto it = fills.begin(); it != fills.end();) {
        if (index >= arguments.size()) {
            it = fills.erase(it);
            continue;
        }
        it->second = arguments.at(index++);
        ++it;
    }
    // One walk over the text: what an argument brings in is copied as it is.
    QString result;
    result.reserve(text.size());
    for (int at = 0; at < text.size(); ++at) {
        int length = 0;
        const int number = placeholderAt(text, at, length);
        const auto fill = number ? fills.find(number) : fills.end();
        if (fill != fills.end()) {
            result += fill->second;
            at += length - 1;
        } else {
            result += text.at(at);
        }
    }
    return result;
}

QString CReport::getResolutionMessage(const QString &code, bool withMessage, bool updateManagerRegistry)
{
    QString result;
    QString path;
    QString text;
    bool read = false;
    if (updateManagerRegistry) {
        const QString staging = m_metadataInterface->getString(QStringLiteral("CPEVRAData"),
                                                               QStringLiteral("StagingDirectory"));
        path = entryPath(staging, kUpdateManagerRegistry);
        read = CGlobal::readFileToString(text, path);
    } else {
        // Shipped beside the executable: a real path, not behind the root.
        path = entryPath(CGlobal::applicationDirectoryPath(), REGISTRY_EN_FILE);
        read = CGlobal::readShippedFileToString(text, path);
    }
    if (!read) {
        REPORT_LOG(CLogger::Error, QStringLiteral("Reading Contents from file %1 failed").arg(path));
        return result;
    }
    const HSharedPtr registry = CHIntent::fromJsonString(text);
    if (!registry) {
        REPORT_LOG(CLogger::Error, QStringLiteral("Could not convert JSON content from %1 to HIntent").arg(path));
        return result;
    }
    const HSharedPtr messages = registry->getHIntent(QStringLiteral("Messages"));
    if (!messages) {
        REPORT_LOG(CLogger::Error, QStringLiteral("File %1 does not contain 'Messages' section").arg(path));
        return result;
    }
    const HSharedPtr entry = code.isEmpty() ? HSharedPtr() : messages->getHIntent(code);
    if (!entry) {
        REPORT_LOG(CLogger::Error, QStringLiteral("File %1 does not contain %2 code").arg(path, code));
        return result;
    }
    result = entry->getString(QStringLiteral("Resolution"));
    if (withMessage) {
        const QString message = entry->getString(QStringLiteral("Message"));
        result = result.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0 ? message : message + result;
    }
    REPORT_LOG(CLogger::Info, QStringLiteral("Resolution message is%1").arg(result));
    return result;
}

// ---- assembly ----

void CReport::generateReport(bool quessa)
{
    fillStatusReport(quessa);
    printStatusReport();
    if (m_metadataInterface->isZolQueuedUpdateMode()) {
        REPORT_LOG(CLogger::Info, QStringLiteral("Kavalor Mode : Fetch Zol task queue directly"));
        return;
    }
    const HIntentList messages =
        m_metadataInterface->getHIntentList(QStringLiteral("CPEVRASettingsData"), QStringLiteral("AdditionalMessageIDs"));
    const QStringList messageIds = m_metadataInterface->getMessageIDs(messages);
    QString retryAtSchedule;
    CGlobal::getMessageIdForEvent(RetryStageAtScheduleTime, retryAtSchedule);

    const auto stateIs = [this](const char *state) {
        return m_requestState.compare(QLatin1String(state), Qt::CaseInsensitive) == 0;
    };
    enum { NoInventory, StagingVariant, DeployVariant } variant = DeployVariant;
    if (stateIs("Staged") || stateIs("Installing"))
        variant = StagingVariant;
    else if (stateIs("Scheduled"))
        variant = messageIds.contains(retryAtSchedule, Qt::CaseInsensitive) ? NoInventory : StagingVariant;
    else if (stateIs("Idle") || stateIs("Pending") || stateIs("Staging") || stateIs("StageFailed") ||
             stateIs("ScheduleFailed"))
        variant = NoInventory;
    if (variant == NoInventory)
        return;
    const bool deploymentResults = variant == DeployVariant;
    if (readInventorySummary(deploymentResults))
        printInventoryReport(deploymentResults);
}

// ---- the deploy command's report ----

QString CReport::deployResultsFilePath()
{
    return LOG_DIRECTORY_PATH + QLatin1Char('/') + kDeployResultsFolder + QLatin1Char('/') +
           kDeployResultsName;
}

QString CReport::writeDeployResultsFile(CPEVRAMetadataInterface *metadataInterface)
{
    const QString path = deployResultsFilePath();
    QString folder = QFileInfo(path).path();
    CGlobal::makeDirectoryPath(QDir(QStringLiteral("/")), folder);
    // The report is dropped, and the file closed, only after the message.
    CReport report(metadataInterface, path, true);
    report.generateReport(false);
    if (QFileInfo::exists(CSystemPath::resolve(path)))
        return QStringLiteral("For more details use pevra -status command or review %1").arg(path);
    return QStringLiteral("For more details use pevra -status command");
}
