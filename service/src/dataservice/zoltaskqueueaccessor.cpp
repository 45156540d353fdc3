/*
 * Reads the controller's task queue documents through the adapter and translates them into records
 * with the keys the rest of the service uses. A queue item is fetched and filled first; when it
 * names a component, that second document is fetched, with retries, and nested in the item.
 * Results are 0 for success, the adapter's own code when it fails, and 1 when there is no adapter
 * or an argument cannot be used. Changes and downloads go straight to the same adapter.
 */
#include "dataservice/zoltaskqueueaccessor.h"

#include "hintent/hintent.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "state/zolinstallsetcomponent.h"
#include "state/zoltaskqueuens.h"
#include "zol/norvaadapter.h"

#include <QStringList>
#include <QVariant>

#include <cmath>

// As a macro, it puts the line of the logging statement into the entry; a function would give its
// own line.
#define TASK_QUEUE_LOG(level, message)                                                                        \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/zoltaskqueuens",  \
                 __LINE__, (message), CLogger::NoAudit)

namespace {

// Five tries have four pauses between them, so an unreachable component holds the caller for 20
// seconds, plus the time of the reads themselves.
constexpr int kComponentTries = 5;
constexpr int kComponentRetryPauseMs = 5000;

// The document's text member, or nothing when it is absent, not a text or
// empty.
QString textOf(const CHIntent &document, const char *member)
{
    bool ok = false;
    const QString value = document.getStringValue(QString::fromLatin1(member), &ok);
    return ok ? value : QString();
}

// A member that is absent or empty leaves the key unset. The prefix is joined only to a real
// value, so a document without "@odata.id" gets no id at all instead of a bare "T" or "C".
void copyText(const CHIntent &document, const char *member, CHIntent &record, const char *key,
              const QString &prefix = QString())
{
    const QString value = textOf(document, member);
    if (!value.isEmpty())
        record.setStringValue(QString::fromLatin1(key), prefix + value);
}

// A single text counts as a one-element list; an empty list gives nothing.
QStringList listOf(const CHIntent &document, const char *member)
{
    // The conversion changes the record it is called on, so it works on a copy and the caller's
    // document keeps its single text.
    CHIntent copy(document);
    const QString name = QString::fromLatin1(member);
    if (copy.getMemberType(name) == QMetaType::QString)
        copy.convertMemberToList(name);
    bool ok = false;
    const QStringList list = copy.getStringListValue(name, &ok);
    return ok ? list : QStringList();
}

// A whole number as the controller writes it: an integer, a double without
// a fraction, or a decimal text. The record's own conversion would take any
// text as 0, which would turn a size or a wait nobody gave into a real one.
bool integerOf(const CHIntent &document, const char *member, qint64 &number)
{
    const QVariant *value = document.findMemberValue(QString::fromLatin1(member));
    if (!value)
        return false;
    switch (value->userType()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        number = value->toLongLong();
        return true;
    case QMetaType::Double: {
        const double real = value->toDouble();
        // The finite check comes first, and the bound lies a little below the largest qint64
        // (about 9.22e18), so the cast below stays defined. 30.0 gives 30; 30.5 is refused.
        if (!std::isfinite(real) || std::floor(real) != real || std::fabs(real) >= 9.0e18)
            return false;
        number = static_cast<qint64>(real);
        return true;
    }
    case QMetaType::QString: {
        bool ok = false;
        // The whole trimmed text must be a number: " 45 " gives 45, "45s" gives false. A failed
        // conversion still sets number to 0, so callers must go by the returned value.
        number = value->toString().trimmed().toLongLong(&ok, 10);
        return ok;
    }
    default:
        return false;
    }
}

// One document of the controller through the adapter; the ETag is not used.
int readDocument(CNORVAAdapter *adapter, const QString &uri, HSharedPtr &document)
{
    if (!adapter)
        return 1;
    QString etag;
    const int result = adapter->getUri(uri, document, etag);
    if (result != 0)
        return result;
    // Success without a document counts as a failure, so callers may dereference the document
    // whenever the result is 0.
    return document ? 0 : 1;
}

void fillItem(const CHIntent &document, CHIntent &item)
{
    // The same member feeds two keys: "/a/1" becomes the id "T/a/1" here and stays "/a/1" under
    // "uri" below. Components take "C" instead, which keeps the two kinds of id apart.
    copyText(document, "@odata.id", item, "id", QStringLiteral("T"));
    copyText(document, "Name", item, "name");
    copyText(document, "Filename", item, "Filename");
    qint64 minutes = 0;
    const bool timed = integerOf(document, "ExecutionTimeoutMinutes", minutes);
    // Written in every case: a missing, unreadable, zero or negative timeout becomes 0, so readers
    // find the key but must treat 0 as no time given.
    item.setLongLongValue(QStringLiteral("executiontimeoutminutes"), timed && minutes > 0 ? minutes : 0);
    const QString state = textOf(document, "State");
    if (!state.isEmpty())
        item.setLongLongValue(QStringLiteral("state"), CZOLTaskQueueNS::stateFromString(state));
    const QStringList updatableBy = listOf(document, "UpdatableBy");
    if (!updatableBy.isEmpty())
        item.setStringListValue(QStringLiteral("updatableby"), updatableBy);
    copyText(document, "Command", item, "command");
    copyText(document, "@odata.id", item, "uri");
    copyText(document, "Created", item, "date");
    copyText(document, "Modified", item, "modified");
    copyText(document, "StartAfter", item, "scheduledatetime");
    copyText(document, "ResultLog", item, "resultlog");
    if (const HSharedPtr result = document.getHIntentValue(QStringLiteral("Result")))
        item.setHIntentValue(QStringLiteral("result"), result);
    copyText(document, "CurrentTime", item, "CurrentTime");
    // The same text is already stored as "scheduledatetime"; the record carries it under both
    // keys.
    copyText(document, "StartAfter", item, "StartAfter");
    copyText(document, "Expire", item, "Expire");
    // Wait items carry their seconds as a number or a text; the executor
    // takes them as decimal text.
    qint64 waitSeconds = 0;
    // 30, 30.0 and "30" all end up as "30". Unlike the timeout above, zero and negative numbers
    // pass unchanged, and without a number the key stays unset.
    if (integerOf(document, "WaitTimeSeconds", waitSeconds))
        item.setStringValue(QStringLiteral("waittimeseconds"), QString::number(waitSeconds));
}

void fillComponent(const CHIntent &document, CHIntent &component)
{
    copyText(document, "@odata.id", component, "id", QStringLiteral("C"));
    copyText(document, "Name", component, "name");
    copyText(document, "Filename", component, "filename");
    copyText(document, "Version", component, "version");
    bool ok = false;
    const bool locked = document.getBoolValue(QStringLiteral("Locked"), &ok);
    // Stored only when a boolean could be read, so an unknown lock state differs from an unlocked
    // component.
    if (ok)
        component.setBoolValue(QStringLiteral("locked"), locked);
    copyText(document, "ComponentType", component, "componenttype");
    copyText(document, "ComponentUri", component, "componenturi");
    const QString activates = textOf(document, "Activates");
    if (!activates.isEmpty())
        component.setLongLongValue(QStringLiteral("activates"), CZOLTaskQueueAccessor::activationFromString(activates));
    const QStringList updatableBy = listOf(document, "UpdatableBy");
    // The component's updaters pass through renameUpdaters, while the item's own list is stored as
    // the controller wrote it.
    if (!updatableBy.isEmpty())
        component.setStringListValue(QStringLiteral("updatableby"), CZOLInstallSetComponent::renameUpdaters(updatableBy));
    const QString criticality = textOf(document, "Criticality");
    if (!criticality.isEmpty())
        component.setLongLongValue(QStringLiteral("criticality"),
                                   CZOLTaskQueueAccessor::criticalityFromString(criticality));
    // The whole size: components above 2 GiB exist, and the install decides
    // by the size where the package is unpacked.
    qint64 size = 0;
    if (integerOf(document, "SizeBytes", size))
        component.setLongLongValue(QStringLiteral("sizebytes"), size);
    copyText(document, "DeviceClass", component, "deviceguid");
    const QStringList targets = listOf(document, "Targets");
    if (!targets.isEmpty())
        component.setStringListValue(QStringLiteral("targetguids"), targets);
    // Set even when the document has none: the key then holds an empty text, where copyText would
    // leave it out.
    component.setStringValue(QStringLiteral("executionparameters"), textOf(document, "ExecutionParameters"));
    copyText(document, "Configuration", component, "configuration");
}

} // namespace

// The adapter is borrowed: the destructor leaves it alone, and it must outlive its use here.
CZOLTaskQueueAccessor::CZOLTaskQueueAccessor(CNORVAAdapter *adapter) : m_adapter(adapter), m_ownsAdapter(false) {}

// Starts without an adapter; while there is none, reads, updates and downloads return 1.
CZOLTaskQueueAccessor::CZOLTaskQueueAccessor() : m_adapter(nullptr), m_ownsAdapter(true) {}

CZOLTaskQueueAccessor::~CZOLTaskQueueAccessor()
{
    if (m_ownsAdapter && m_adapter)
        delete m_adapter;
}

// The item is replaced by a fresh record before anything is read, so the caller gets an empty
// record, not an old one, when the document fails. When only the component fails, the item is
// filled but lacks "component", and the code is not 0.
int CZOLTaskQueueAccessor::readTaskQueueItem(const QString &uri, HSharedPtr &item)
{
    item = HSharedPtr(new CHIntent());
    HSharedPtr document;
    const int result = readDocument(m_adapter, uri, document);
    if (result != 0)
        return result;
    TASK_QUEUE_LOG(CLogger::Debug, QStringLiteral("Content of : %1").arg(uri));
    TASK_QUEUE_LOG(CLogger::Debug, CGlobal::maskedUriText(CHIntent::toJson(*document)));
    fillItem(*document, *item);

    const QString componentUri = textOf(*document, "Component");
    if (componentUri.isEmpty())
        return 0;
    // One record serves all tries, because readComponent fills it only after a successful read; a
    // failed try leaves nothing behind.
    const HSharedPtr component(new CHIntent());
    int code = 0;
    for (int attempt = 1; attempt <= kComponentTries; ++attempt) {
        code = readComponent(componentUri, component);
        if (code == 0) {
            item->setHIntentValue(QStringLiteral("component"), component);
            return 0;
        }
        // The last failure returns at once with its code, without another pause or log line.
        if (attempt == kComponentTries)
            break;
        // Pausing before logging makes the logged time one already spent: after the second failure
        // it says 10 seconds.
        CGlobal::sleepMilliseconds(kComponentRetryPauseMs);
        TASK_QUEUE_LOG(CLogger::Error,
                       QStringLiteral("Component URI [%1] is unavailable, retry count %2, total waited time=%3\n")
                           .arg(componentUri)
                           .arg(attempt)
                           .arg(attempt * kComponentRetryPauseMs / 1000));
    }
    return code;
}

// A null component is allowed; the call then only tells whether the document can be read.
int CZOLTaskQueueAccessor::readComponent(const QString &uri, const HSharedPtr &component)
{
    HSharedPtr document;
    const int result = readDocument(m_adapter, uri, document);
    if (result != 0)
        return result;
    if (component)
        fillComponent(*document, *component);
    return 0;
}

int CZOLTaskQueueAccessor::updateTask(const QString &uri, const HSharedPtr &changes)
{
    if (!m_adapter || !changes)
        return 1;
    // Required by patchUri; the value it returns is dropped.
    QString etag;
    return m_adapter->patchUri(changes, uri, etag);
}

int CZOLTaskQueueAccessor::downloadComponent(const QString &fileName, const QString &destinationPath)
{
    if (fileName.isEmpty() || destinationPath.isEmpty() || !m_adapter)
        return 1;
    return m_adapter->downloadComponent(fileName, destinationPath);
}

// Returns the enum value as a plain int, the form in which fillComponent stores it under
// "activates".
int CZOLTaskQueueAccessor::activationFromString(const QString &text)
{
    return static_cast<int>(CZOLInstallSetComponent::activatesFromString(text));
}

QString CZOLTaskQueueAccessor::activationToString(int code)
{
    return CZOLInstallSetComponent::activatesToString(code);
}

int CZOLTaskQueueAccessor::criticalityFromString(const QString &text)
{
    return static_cast<int>(CZOLInstallSetComponent::criticalityFromString(text));
}

QString CZOLTaskQueueAccessor::criticalityToString(int code)
{
    return CZOLInstallSetComponent::criticalityToString(code);
}
