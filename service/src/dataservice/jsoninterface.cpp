/*
 * Reads and writes the agent's state records, which are kept as JSON files, and carries the
 * manager's request from the QN record into the settings record. Typed and whole-record writes
 * hold a CRecordFileUpdate from load to store, collect refused members and end in commitRecord,
 * which skips the file write if there was a refusal. The etag and isWriteSynced members stored
 * beside the data let the guarded writers turn away a copy that would replace a local change. The
 * schedule state lives both in m_scheduleState and as text in the settings record, and
 * setScheduleStatus updates the two together.
 */
#include "constants/messagecode.h"
#include "dataservice/additionalmessageids.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/recordmembers.h"
#include "dataservice/recordsnapshot.h"
#include "dataservice/schedulederivation.h"
#include "dataservice/textmatch.h"
#include "hintent/recordfileupdate.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "state/pevradata.h"
#include "state/pevrasettingsdata.h"
#include "state/qndata.h"
#include "state/systeminventory.h"
#include "state/zrtoolsns.h"
#include "state/zrtoolssettingsns.h"
#include "state/zrtoolssysteminventoryns.h"
#include "zol/zoldatetimereader.h"

#include <QDateTime>
#include <QFile>

#include <cstddef>
#include <optional>

// Every entry of the store names this one location.
#define JSON_INTERFACE_LOG_AUDIT(level, message, channel)                                                         \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/jsonInterface", __LINE__, \
                 (message), (channel))
// A macro and not a function, so that __LINE__ names the place that logs.
#define JSON_INTERFACE_LOG(level, message) JSON_INTERFACE_LOG_AUDIT(level, message, CLogger::NoAudit)

namespace {

typedef CRecordMembers::Field Field;

const QString kEtag = QStringLiteral("etag");
const QString kIsWriteSynced = QStringLiteral("isWriteSynced");
const QString kOperationRequestor = QStringLiteral("OperationRequestor");
const QString kQuinsarRequestor = QStringLiteral("ZRQuinsar");
const QString kAdministratorRequestor = QStringLiteral("OS Administrator");
const QString kInstallState = QStringLiteral("InstallState");
const QString kInstallSchedule = QStringLiteral("InstallSchedule");
const QString kState = QStringLiteral("State");
const QString kSchedule = QStringLiteral("Schedule");
const QString kScheduleOptions = QStringLiteral("ScheduleOptions");
const QString kDateTime = QStringLiteral("DateTime");
const QString kMessageId = QStringLiteral("MessageID");
const QString kAdditionalMessageIds = QStringLiteral("AdditionalMessageIDs");
const QString kViaMode = QStringLiteral("InstallOrStageOccurredViaMode");
const QString kInstallType = QStringLiteral("InstallType");
const QString kEnableQueuedUpdates = QStringLiteral("EnableZolQueuedUpdates");
const QString kInstallationOptions = QStringLiteral("InstallationOptions");
const QString kDefaultScheduleOptions = QStringLiteral("StageImmediatelyAndRetryAtDeployTime");
const QString kSettingsNotLoaded =
    QStringLiteral("Unable to initialized zrserversettings/firmwaredriversettings namespace");

using textmatch::same;
using textmatch::sameAsAny;

// ---- the nested settings groups of CPEVRASettingsData ----

const Field kInstallationOptionsFields[] = {{"Downgrade", CRecordMembers::Flag},
                                            {"FirmwareOnly", CRecordMembers::Flag},
                                            {"Rewrite", CRecordMembers::Flag},
                                            {"SoftwareOnly", CRecordMembers::Flag}};
const Field kRebootOptionsFields[] = {{"Action", CRecordMembers::Text},
                                      {"DelaySeconds", CRecordMembers::Integer},
                                      {"RebootMessage", CRecordMembers::Text}};
const Field kOptionalComponentsFields[] = {
    {"YLQ", CRecordMembers::Flag}, {"SNMP", CRecordMembers::Flag}, {"WBEM", CRecordMembers::Flag}};
const Field kScheduleFields[] = {{"DateTime", CRecordMembers::Text},
                                 {"Recurrence", CRecordMembers::Integer},
                                 {"ScheduleType", CRecordMembers::Text},
                                 {"ScheduleStatus", CRecordMembers::Text},
                                 {"ScheduleOptions", CRecordMembers::Text}};

// Describes one nested group as data, so the typed read, the typed write and the whole-namespace
// merge work from the same field table. A group that is added to kSettingsGroups is picked up by
// all three.
struct SettingsGroup
{
    const char *member;
    const Field *fields;
    // The length of the fields array, which the pointer does not carry. It has to be changed
    // together with the table, or a new field is not copied.
    std::size_t count;
    // Logged when the stored record has no such group: by the typed write,
    // and by the whole-namespace merge.
    const char *typedWriteMessage;
    const char *mergeMessage;
};

// In the order the whole-namespace merge takes them; the first field of each
// tells whether a group value carries the group at all.
const SettingsGroup kSettingsGroups[] = {
    {"InstallationOptions", kInstallationOptionsFields, 4, "installOptionsPtr is null", "installOpts is null"},
    {"RebootOptions", kRebootOptionsFields, 3, "rebootPtr is null", "rebootPtr is null"},
    {"OptionalComponents", kOptionalComponentsFields, 3, "optionalPtr is null", "optionalCompsPtr is null"},
    {"Schedule", kScheduleFields, 5, "schedPtr is null", "schedPtr is null"},
};

// Matches the exact spelling of the member. A null result is not an error in itself: getHIntent
// answers it with an empty record, setHIntent by leaving the member alone.
const SettingsGroup *settingsGroup(const QString &member)
{
    for (const SettingsGroup &group : kSettingsGroups) {
        if (member == QLatin1String(group.member))
            return &group;
    }
    return nullptr;
}

// The group read from a stored group: every field when the stored group has
// the first one, else none.
HSharedPtr groupCopy(const CHIntent &stored, const SettingsGroup &group)
{
    const HSharedPtr copy(new CHIntent(QString::fromLatin1(group.member)));
    QStringList refused;
    // A stored RebootOptions with DelaySeconds but no Action therefore comes back as an empty
    // record, not as a partial one. Refused fields are not reported from here.
    if (stored.hasMember(QString::fromLatin1(group.fields[0].name)))
        CRecordMembers::copyFields(stored, *copy, group.fields, group.count, refused);
    return copy;
}

// Merges the group's fields of source into the record's stored group (a new
// one when none is stored, after the given INFO line). False when the
// record holds the group, or a field of it, with another type.
bool mergeGroup(CHIntent &record, const CHIntent &source, const SettingsGroup &group, const char *missingMessage)
{
    const QString member = QString::fromLatin1(group.member);
    HSharedPtr target = CRecordMembers::detachedRecord(record, member);
    if (!target) {
        JSON_INTERFACE_LOG(CLogger::Info, QString::fromLatin1(missingMessage));
        target.reset(new CHIntent(member));
    }
    QStringList refused;
    // setRecord is reached only after the fields were copied without a refusal, so a group with
    // one bad field is not stored back in part.
    return CRecordMembers::copyFields(source, *target, group.fields, group.count, refused)
           && CRecordMembers::setRecord(record, member, target);
}

// ---- what the whole-record writers copy, in order ----

const Field kQNDataFields[] = {{"ApplianceUri", CRecordMembers::Text},
                               {"BaselineUri", CRecordMembers::Text},
                               {"EnableZolQueuedUpdates", CRecordMembers::Flag},
                               {"InstallState", CRecordMembers::Record},
                               {"InstallSchedule", CRecordMembers::Record},
                               {"InstallType", CRecordMembers::Text}};

// Neither etag nor isWriteSynced appears in this or the other writers' tables. finishGuardedWrite
// sets them itself, so the bookkeeping of the incoming object cannot replace that of the local
// record.
const Field kPevraDataFields[] = {{"ServiceState", CRecordMembers::Text},
                                  {"ServiceVersion", CRecordMembers::Text},
                                  {"Mode", CRecordMembers::Text},
                                  {"PollingIntervalInMinutes", CRecordMembers::Integer},
                                  {"OperationRequestor", CRecordMembers::Text},
                                  {"StagingDirectory", CRecordMembers::Text},
                                  {"IsSelfUpdate", CRecordMembers::Flag},
                                  {"ZRTRELMPID", CRecordMembers::Integer},
                                  {"LastBootUptime", CRecordMembers::Text},
                                  {"LastOperationTime", CRecordMembers::Text},
                                  {"LastUpdatedZolTimeStamp", CRecordMembers::Text},
                                  {"IsMaintenanceModeSet", CRecordMembers::Flag},
                                  {"IsFirewallLoaded", CRecordMembers::Flag},
                                  {"IsFirewallEnabled", CRecordMembers::Flag},
                                  {"Verify", CRecordMembers::Text},
                                  {"SelfUpdateStatus", CRecordMembers::Text},
                                  {"PEVRACompName", CRecordMembers::Text},
                                  {"ID", CRecordMembers::Text},
                                  {"Capabilities", CRecordMembers::TextList},
                                  {"IsStagingPathValid", CRecordMembers::Flag}};

// Before the nested groups.
const Field kSettingsLeadingFields[] = {{"AdditionalBaseline", CRecordMembers::Text},
                                        {"MessageID", CRecordMembers::Text},
                                        {"InstallOrStageOccurredViaMode", CRecordMembers::Text}};
// After them. IgnoreWarnings and AdditionalMessageIDs are the agent's own
// and are never taken from the namespace.
const Field kSettingsTrailingFields[] = {{"RebootAllowed", CRecordMembers::Flag},
                                         {"RequestStatus", CRecordMembers::Text},
                                         {"SaveLogs", CRecordMembers::Flag},
                                         {"TpmByPassFlag", CRecordMembers::Flag},
                                         {"OperationMode", CRecordMembers::Text},
                                         {"UriBaseline", CRecordMembers::Text},
                                         {"StageRetryCount", CRecordMembers::Integer},
                                         {"StageRetryDelay", CRecordMembers::Integer},
                                         {"UriBaselineVersion", CRecordMembers::Text},
                                         {"InstallSet", CRecordMembers::RecordList},
                                         {"DirectDeploy", CRecordMembers::Flag},
                                         {"EnableZolQueuedUpdates", CRecordMembers::Flag},
                                         {"WaitTimeInSeconds", CRecordMembers::Integer},
                                         {"UpdateSubOperationAllowed", CRecordMembers::Text}};

// Used for reading: getSystemInventory copies these members from the record into the namespace
// object. The opposite direction stores a clone of the object and does not go through this table.
const Field kInventoryFields[] = {{"FailedDependencyComponents", CRecordMembers::RecordList},
                                  {"ComponentInventory", CRecordMembers::RecordList},
                                  {"IsInstallerSuccess", CRecordMembers::Flag},
                                  {"hasFailedDependency", CRecordMembers::Flag},
                                  {"HasOmittedComponents", CRecordMembers::Flag},
                                  {"NodeStatus", CRecordMembers::Text},
                                  {"RebootRequiredAfterDeploy", CRecordMembers::Flag},
                                  {"ComponentCount", CRecordMembers::Integer},
                                  {"SoftwareAndDriverComponentCount", CRecordMembers::Integer},
                                  {"FirmwareComponentCount", CRecordMembers::Integer}};

// Writes into one loaded record, remembering the members the record model
// refused, so that nothing is written when one was.
class MemberWrites
{
public:
    // Keeps a reference and no ownership, so the record has to outlive this object. The callers
    // hold the shared pointer for as long as they write.
    explicit MemberWrites(CHIntent &record)
        : m_record(record)
    {
    }
    void text(const QString &name, const QString &value) { note(name, CRecordMembers::setText(m_record, name, value)); }
    void flag(const QString &name, bool value) { note(name, CRecordMembers::setFlag(m_record, name, value)); }
    void record(const QString &name, const HSharedPtr &value)
    {
        note(name, CRecordMembers::setRecord(m_record, name, value));
    }
    void recordList(const QString &name, const HIntentList &value)
    {
        note(name, CRecordMembers::setRecordList(m_record, name, value));
    }
    // Public, so that the outcome of a write made by other means, such as the callback in
    // writeMember, is counted with the rest.
    void note(const QString &name, bool written)
    {
        if (!written)
            refused << name;
    }
    // Open to the helpers as well: applyInstallationOptions, applyOperationMode and applySchedule
    // append to it, and applySchedule also reads it to see whether an earlier write failed.
    // commitRecord needs it complete.
    QStringList refused;

private:
    CHIntent &m_record;
};

// The file write of a changed record, unless a member write was refused:
// then the file stays as it was. 0 written, 1 not.
int commitRecord(const HSharedPtr &record, const QString &className, const QStringList &refused)
{
    if (!refused.isEmpty()) {
        JSON_INTERFACE_LOG(CLogger::Error,
                           QStringLiteral("Unable to write %1 into %2: the record holds another type there; "
                                          "the record is left unchanged")
                               .arg(refused.join(QStringLiteral(", ")), className));
        return 1;
    }
    // Starts as false, so the result is 0 only when writeToJsonFile has reported success.
    bool written = false;
    CHIntent::writeToJsonFile(record, className, &written);
    return written ? 0 : 1;
}


} // namespace

// adapter may be null; isPast then compares against an empty current time instead of calling it.
CJsonInterface::CJsonInterface(bool unused, CZolDateTimeReader *adapter)
    : m_adapter(adapter)
{
    Q_UNUSED(unused);
}

CJsonInterface::~CJsonInterface() = default;

// ---- first run ----

int CJsonInterface::topRecordIndex(const QString &className)
{
    if (className == QLatin1String(PEVRA_DATA))
        return PevraDataRecord;
    if (className == QLatin1String(PEVRA_SETTINGS_DATA))
        return SettingsRecord;
    if (className == QLatin1String(SYSTEM_INVENTORY))
        return InventoryRecord;
    if (className == QLatin1String(QN_DATA))
        return QNRecord;
    // Marks a class without a default record. ensureRecordInitialized then has nothing to do, and
    // clearRecord removes the file without a flag to lower. The other results index m_initialized,
    // so they have to stay within its size.
    return -1;
}

// Makes sure once per class that a default record was looked for, until clearRecord lowers the
// flag. It returns 0 on both paths, so callers notice a default record that could not be written
// when their own load gives null.
int CJsonInterface::ensureRecordInitialized(const QString &className)
{
    const int index = topRecordIndex(className);
    if (index < 0 || m_initialized[index])
        return 0;
    // Raised before the file is touched, so a later call does not repeat the attempt, whatever
    // came of it.
    m_initialized[index] = true;
    // Looked for and written as one update: a default record written after
    // another run's first change would take that change back.
    const CRecordFileUpdate update;
    switch (index) {
    case PevraDataRecord:
        initializePEVRAData();
        break;
    case SettingsRecord:
        initializePEVRASettingsData();
        break;
    case InventoryRecord:
        initializeSystemInventory();
        break;
    case QNRecord:
        // Raised even if the file turns out to exist already. It therefore says that the QN record
        // was reached through this path, and updateOperationRequestor bases its first decision on
        // it.
        m_qnAccessed = true;
        initializeQNData();
        break;
    }
    return 0;
}

// Writes the defaults only when no record could be loaded, so values kept from an earlier run
// stay. The three functions that follow use the same pattern for their own class.
void CJsonInterface::initializePEVRAData()
{
    if (CHIntent::loadFromJsonFile(QLatin1String(PEVRA_DATA))) {
        JSON_INTERFACE_LOG(CLogger::Info, QStringLiteral("PEVRA DB already initialised"));
        return;
    }
    CHIntent::writeToJsonFile(HSharedPtr(new CPEVRAData()), QLatin1String(PEVRA_DATA));
}

void CJsonInterface::initializePEVRASettingsData()
{
    if (CHIntent::loadFromJsonFile(QLatin1String(PEVRA_SETTINGS_DATA))) {
        JSON_INTERFACE_LOG(CLogger::Info, QStringLiteral("PEVRASettings DB already initialised"));
        return;
    }
    const HSharedPtr record(new CPEVRASettingsData());
    // The URI goes through maskedUriText first, so the log does not get its raw text.
    JSON_INTERFACE_LOG(CLogger::Info,
                       QStringLiteral("baseline URI: %1")
                           .arg(CGlobal::maskedUriText(record->getStringValue(QStringLiteral("UriBaseline")))));
    CHIntent::writeToJsonFile(record, QLatin1String(PEVRA_SETTINGS_DATA));
}

void CJsonInterface::initializeSystemInventory()
{
    if (CHIntent::loadFromJsonFile(QLatin1String(SYSTEM_INVENTORY))) {
        JSON_INTERFACE_LOG(CLogger::Info, QStringLiteral("The System Inventory DB has already been initialized"));
        return;
    }
    CHIntent::writeToJsonFile(HSharedPtr(new CSystemInventory()), QLatin1String(SYSTEM_INVENTORY));
}

void CJsonInterface::initializeQNData()
{
    if (CHIntent::loadFromJsonFile(QLatin1String(QN_DATA))) {
        JSON_INTERFACE_LOG(CLogger::Info, QStringLiteral("QN DB already initialised"));
        return;
    }
    CHIntent::writeToJsonFile(HSharedPtr(new CQNData()), QLatin1String(QN_DATA));
}

// ---- typed writes ----

template <typename Write>
int CJsonInterface::writeMember(const QString &className, const QString &member, const QString &etag, bool fromSync,
                                Write write)
{
    // Held until commitRecord is done, so that no other update changes the file between this load
    // and this store. ensureRecordInitialized takes another one inside it, so CRecordFileUpdate
    // has to allow nesting.
    const CRecordFileUpdate update;
    const int initialized = ensureRecordInitialized(className);
    if (initialized != 0)
        return initialized;
    const HSharedPtr record = CHIntent::loadFromJsonFile(className);
    if (!record)
        return 1;
    MemberWrites writes(*record);
    // The callback changes the loaded record and says whether the model accepted the value. Its
    // answer is noted under the member's name, which is what the error line of commitRecord shows.
    writes.note(member, write(*record));
    // After the member itself, so they win when the member is one of them.
    if (fromSync)
        writes.flag(kIsWriteSynced, true);
    // An empty etag leaves the stored one in place, which is what the local writes in this store
    // pass. In the same way fromSync as false leaves isWriteSynced as it was and does not lower
    // it.
    if (!etag.isEmpty())
        writes.text(kEtag, etag);
    return commitRecord(record, className, writes.refused);
}

// The lambda may capture by reference because writeMember runs it before returning. The other
// typed setters have the same form and differ in the CRecordMembers call they make.
int CJsonInterface::setString(const QString &className, const QString &member, const QString &value,
                              const QString &etag, bool fromSync)
{
    return writeMember(className, member, etag, fromSync,
                       [&](CHIntent &record) { return CRecordMembers::setText(record, member, value); });
}

int CJsonInterface::setInt(const QString &className, const QString &member, int value, const QString &etag,
                           bool fromSync)
{
    return writeMember(className, member, etag, fromSync,
                       [&](CHIntent &record) { return CRecordMembers::setInteger(record, member, value); });
}

int CJsonInterface::setNumber(const QString &className, const QString &member, double value, const QString &etag,
                              bool fromSync)
{
    return writeMember(className, member, etag, fromSync,
                       [&](CHIntent &record) { return CRecordMembers::setNumber(record, member, value); });
}

int CJsonInterface::setBool(const QString &className, const QString &member, bool value, const QString &etag,
                            bool fromSync)
{
    return writeMember(className, member, etag, fromSync,
                       [&](CHIntent &record) { return CRecordMembers::setFlag(record, member, value); });
}

int CJsonInterface::setHIntentList(const QString &className, const QString &member, const HIntentList &value,
                                   const QString &etag, bool fromSync)
{
    return writeMember(className, member, etag, fromSync,
                       [&](CHIntent &record) { return CRecordMembers::setRecordList(record, member, value); });
}

int CJsonInterface::setHIntent(const QString &className, const QString &member, const HSharedPtr &value,
                               const QString &etag, bool fromSync)
{
    return writeMember(className, member, etag, fromSync, [&](CHIntent &record) {
        if (className != QLatin1String(PEVRA_SETTINGS_DATA))
            return CRecordMembers::setRecord(record, member, value);
        // The settings record takes its groups field by field, and nothing
        // else through this write.
        const SettingsGroup *group = settingsGroup(member);
        // Returning true means there was nothing to refuse, not that something was stored. A
        // RebootOptions value with DelaySeconds but no Action leaves the stored group alone, yet
        // the call still commits the record with its etag and sync flag and can return 0.
        if (!group || !value || !value->hasMember(QString::fromLatin1(group->fields[0].name)))
            return true;
        return mergeGroup(record, *value, *group, group->typedWriteMessage);
    });
}

// ---- typed reads ----

bool CJsonInterface::recordExists(const QString &className) const
{
    // Answers by loading the record, so a file that cannot be loaded counts as a record that does
    // not exist.
    return bool(CHIntent::loadFromJsonFile(className));
}

bool CJsonInterface::hasMember(const QString &className, const QString &member) const
{
    const auto record = CRecordSnapshot::view(className);
    return record && record->hasMember(member);
}

// A missing record gives 0 here, and an empty text, 0.0, false or an empty list in the sibling
// reads. A caller that has to tell this from a stored zero value asks recordExists or hasMember
// first.
int CJsonInterface::getInt(const QString &className, const QString &member) const
{
    const auto record = CRecordSnapshot::view(className);
    return record ? record->getInt(member) : 0;
}

QString CJsonInterface::getString(const QString &className, const QString &member) const
{
    const auto record = CRecordSnapshot::view(className);
    return record ? record->getStringValue(member) : QString();
}

double CJsonInterface::getNumber(const QString &className, const QString &member) const
{
    const auto record = CRecordSnapshot::view(className);
    return record ? record->getDoubleValue(member) : 0.0;
}

bool CJsonInterface::getBool(const QString &className, const QString &member) const
{
    const auto record = CRecordSnapshot::view(className);
    return record && record->getBoolValue(member);
}

// Has three kinds of answer for the settings record: an empty record for a member that is no
// settings group, null for a group that is not stored, and a field-by-field copy otherwise. A
// missing record gives null for every class, so null alone does not say which of the two is
// absent.
HSharedPtr CJsonInterface::getHIntent(const QString &className, const QString &member) const
{
    const HSharedPtr record = CHIntent::loadFromJsonFile(className);
    if (!record)
        return HSharedPtr();
    if (className != QLatin1String(PEVRA_SETTINGS_DATA))
        return CRecordMembers::detachedRecord(*record, member);
    const SettingsGroup *group = settingsGroup(member);
    if (!group)
        return HSharedPtr(new CHIntent(member));
    // Fields outside the group's table are left behind by groupCopy, so a caller that writes the
    // copy back through setHIntent deals with table fields alone.
    const HSharedPtr stored = record->getHIntentValue(member);
    return stored ? groupCopy(*stored, *group) : HSharedPtr();
}

QStringList CJsonInterface::getStringList(const QString &className, const QString &member) const
{
    const auto record = CRecordSnapshot::view(className);
    return record ? record->getStringListValue(member) : QStringList();
}

// The records in the list are handed to the caller, so they come from a record loaded for this
// call and not from a snapshot view, as in getHIntent.
HIntentList CJsonInterface::getHIntentList(const QString &className, const QString &member) const
{
    const HSharedPtr record = CHIntent::loadFromJsonFile(className);
    return record ? record->getHIntentListValue(member) : HIntentList();
}

// ---- removal ----

void CJsonInterface::clearRecord(const QString &className)
{
    // Not between another update's load and its write, which would bring
    // the record back.
    const CRecordFileUpdate update;
    // Lowering the flag lets the next ensureRecordInitialized write the defaults again. Without
    // it, a typed write after the removal would find no record and return 1.
    const int index = topRecordIndex(className);
    if (index >= 0)
        m_initialized[index] = false;
    // After the removal the QN record counts as not yet reached, so updateOperationRequestor
    // judges the requestor as it would at the start of a run.
    if (index == QNRecord)
        m_qnAccessed = false;
    CHIntent::removeJsonFile(className);
}

bool CJsonInterface::clearSystemInventory()
{
    clearRecord(QLatin1String(SYSTEM_INVENTORY));
    return true;
}

// ---- namespace objects ----

namespace {

// A missing record leaves ns as the caller passed it. The log line is the only sign of that, since
// the three callers return nothing.
void fillFromRecord(CHIntent &ns, const char *className, const char *missingMessage)
{
    const HSharedPtr record = CHIntent::loadFromJsonFile(QLatin1String(className));
    if (record)
        ns.assign(*record);
    else
        JSON_INTERFACE_LOG(CLogger::Error, QString::fromLatin1(missingMessage));
}

} // namespace

void CJsonInterface::getQNNamespaceFromDB(COperatingSystemSettingsNS &ns) const
{
    fillFromRecord(ns, QN_DATA, "Could not get the QN NS values from DB");
}

void CJsonInterface::getZRToolsSettingsNamespaceFromDB(CZRToolsSettingsNS &ns) const
{
    fillFromRecord(ns, PEVRA_SETTINGS_DATA, "Could not get the ZR Tools Settings values from DB");
}

void CJsonInterface::getZRToolsNamespaceFromDB(CZRToolsNS &ns) const
{
    fillFromRecord(ns, PEVRA_DATA, "Could not get the ZR Tools values from DB");
}

QString CJsonInterface::getZRToolsNamespaceType() const
{
    const HSharedPtr record = CHIntent::loadFromJsonFile(QLatin1String(PEVRA_DATA));
    if (!record)
        return QString();
    const QString odataType = QStringLiteral("@odata.type");
    // "@odata.type" wins when both names are present, and "Type" is the fallback.
    return record->getStringValue(record->hasMember(odataType) ? odataType : QStringLiteral("Type"));
}

// ---- whole-record writers ----

std::optional<QByteArray> CJsonInterface::recordFileBytes(const QString &className)
{
    // Gives the raw bytes, without going through the record model. No value means that the class
    // has no path or the file could not be opened, while an empty file gives an empty array, so
    // the two cases stay apart.
    const QString path = CHIntent::jsonFilePath(className);
    if (path.isEmpty())
        return std::nullopt;
    QFile file(CSystemPath::resolve(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}


// Leaves one of three results: 0 with the record, 1 with null when nothing could be loaded, and
// 127 with null when the write has to wait for the sync. The callers return at once on 127 but
// check their input before they look at a null record, so invalid data is logged even when the
// record is missing. They hold the CRecordFileUpdate that covers this call and finishGuardedWrite.
HSharedPtr CJsonInterface::beginGuardedWrite(const QString &className, const std::optional<QString> &etag,
                                             int &result)
{
    ensureRecordInitialized(className);
    // An etag that is present but empty still counts as an etag for the guard, while nullopt
    // passes it. finishGuardedWrite stores neither of them.
    const HSharedPtr record = CHIntent::loadFromJsonFile(className);
    // A local change the data service has not taken yet is never replaced
    // by the data service's older copy. Only a caller without any etag
    // (the first-run initialisation) writes regardless.
    if (record && !record->getBoolValue(kIsWriteSynced) && etag.has_value()) {
        JSON_INTERFACE_LOG(CLogger::Error,
                           QStringLiteral("The ETAG and isWriteSynced flags are not matching, invalidate the current "
                                          "write operation and wait for sync"));
        result = 127;
        return HSharedPtr();
    }
    result = record ? 0 : 1;
    return record;
}

// Takes over the refusals of the field copy, so one refused field keeps the etag and the sync flag
// out of the file too. The data and the etag that vouches for it reach the file together or not at
// all.
int CJsonInterface::finishGuardedWrite(const HSharedPtr &record, const QString &className,
                                       const std::optional<QString> &etag, const QStringList &refused, bool synced)
{
    MemberWrites writes(*record);
    writes.refused = refused;
    if (etag && !etag->isEmpty())
        writes.text(kEtag, *etag);
    writes.flag(kIsWriteSynced, synced);
    return commitRecord(record, className, writes.refused);
}

int CJsonInterface::setQNData(const COperatingSystemSettingsNS &ns, const std::optional<QString> &etag)
{
    const CRecordFileUpdate update;
    const QString className = QLatin1String(QN_DATA);
    int result = 0;
    const HSharedPtr record = beginGuardedWrite(className, etag, result);
    if (result == 127)
        return result;
    // The presence of BaselineUri is the whole validity test for this namespace; the ZR Tools
    // writers call validate() instead.
    if (!ns.hasMember(QStringLiteral("BaselineUri"))) {
        JSON_INTERFACE_LOG(CLogger::Error, QStringLiteral("Setting data to QN failed as data is not valid"));
        return 1;
    }
    if (!record)
        return 1;
    QStringList refused;
    // The result can be left unused because the failed fields are collected in refused, which
    // commitRecord checks before it writes.
    CRecordMembers::copyFields(ns, *record, kQNDataFields, refused);
    return finishGuardedWrite(record, className, etag, refused, true);
}

int CJsonInterface::setZRToolsData(const CZRToolsNS &ns, const std::optional<QString> &etag)
{
    return writeZRToolsData(ns, etag, true);
}

// Stores isWriteSynced as false, which arms the guard. A following setZRToolsData with an etag
// finds the flag false and returns 127, until a write such as a typed one with fromSync raises it
// again. Passing nullopt lets this write itself through, even over an earlier unsynced one.
int CJsonInterface::setZRToolsDataUnsynced(const CZRToolsNS &ns)
{
    return writeZRToolsData(ns, std::nullopt, false);
}

int CJsonInterface::writeZRToolsData(const CZRToolsNS &ns, const std::optional<QString> &etag, bool synced)
{
    const CRecordFileUpdate update;
    const QString className = QLatin1String(PEVRA_DATA);
    int result = 0;
    const HSharedPtr record = beginGuardedWrite(className, etag, result);
    if (result == 127)
        return result;
    if (!ns.validate()) {
        JSON_INTERFACE_LOG(CLogger::Error, QStringLiteral("Setting data to PEVRA failed as data is not valid"));
        return 1;
    }
    if (!record)
        return 1;
    QStringList refused;
    CRecordMembers::copyFields(ns, *record, kPevraDataFields, refused);
    return finishGuardedWrite(record, className, etag, refused, synced);
}

int CJsonInterface::setZRToolsSettingsData(const CZRToolsSettingsNS &ns, const std::optional<QString> &etag)
{
    return writeZRToolsSettingsData(ns, etag, true);
}

// The settings counterpart of setZRToolsDataUnsynced, with the same effect on later guarded writes
// of the settings record.
int CJsonInterface::setZRToolsSettingsDataUnsynced(const CZRToolsSettingsNS &ns)
{
    return writeZRToolsSettingsData(ns, std::nullopt, false);
}

int CJsonInterface::writeZRToolsSettingsData(const CZRToolsSettingsNS &ns, const std::optional<QString> &etag,
                                             bool synced)
{
    const CRecordFileUpdate update;
    const QString className = QLatin1String(PEVRA_SETTINGS_DATA);
    int result = 0;
    const HSharedPtr record = beginGuardedWrite(className, etag, result);
    if (result == 127)
        return result;
    if (!ns.validate()) {
        JSON_INTERFACE_LOG(CLogger::Error,
                           QStringLiteral("Setting data to PEVRA settings failed as data is not valid"));
        return 1;
    }
    if (!record)
        return 1;
    QStringList refused;
    CRecordMembers::copyFields(ns, *record, kSettingsLeadingFields, refused);
    for (const SettingsGroup &group : kSettingsGroups) {
        // A group the namespace does not carry is skipped, so the stored group stays. A group it
        // does carry is merged field by field and not replaced as a whole.
        const HSharedPtr source = ns.getHIntentValue(QString::fromLatin1(group.member));
        if (source && !mergeGroup(*record, *source, group, group.mergeMessage))
            refused << QString::fromLatin1(group.member);
    }
    // A refusal in the leading fields or in a group does not stop the later copies, so the error
    // line of commitRecord can name the refused members together. A refused group appears under
    // its own name, not under that of its field.
    CRecordMembers::copyFields(ns, *record, kSettingsTrailingFields, refused);
    return finishGuardedWrite(record, className, etag, refused, synced);
}

// ---- inventory ----

int CJsonInterface::getSystemInventory(CZRToolsSystemInventoryNS &ns)
{
    ensureRecordInitialized(QLatin1String(SYSTEM_INVENTORY));
    const HSharedPtr record = CHIntent::loadFromJsonFile(QLatin1String(SYSTEM_INVENTORY));
    // A record without ComponentInventory is treated like a missing one: the result is 1 and ns is
    // not touched.
    if (!record || !record->hasMember(QStringLiteral("ComponentInventory")))
        return 1;
    // Filled in a copy, so a member in the way leaves the object as it was.
    CZRToolsSystemInventoryNS filled(ns);
    QStringList refused;
    if (!CRecordMembers::copyFields(*record, filled, kInventoryFields, refused)) {
        JSON_INTERFACE_LOG(CLogger::Error,
                           QStringLiteral("Unable to read %1 of the system inventory: the namespace holds another type "
                                          "there")
                               .arg(refused.join(QStringLiteral(", "))));
        return 1;
    }
    ns.assign(filled);
    return 0;
}

// Replaces the stored inventory instead of merging into it, so a member that ns lacks is gone from
// the file afterwards. The etag guard of the other whole-record writers is not applied here.
int CJsonInterface::updateSystemInventoryFromJson(const CZRToolsSystemInventoryNS &ns)
{
    // One update, so that no other run's write falls between a pull's look
    // at the file and its store of the data service's copy.
    const CRecordFileUpdate update;
    ensureRecordInitialized(QLatin1String(SYSTEM_INVENTORY));
    // The record file holds the object's JSON form, so the inventory is
    // exactly the object's members, without standard members.
    return commitRecord(HSharedPtr(ns.clone()), QLatin1String(SYSTEM_INVENTORY), QStringList());
}

// ---- request ----

int CJsonInterface::resetRequest()
{
    const QString settings = QLatin1String(PEVRA_SETTINGS_DATA);
    const QString noEtag;
    // Five separate updates, each with its own load and store. The |= makes every call run even
    // after one has failed, so one refused member does not keep the others from being reset; the
    // combined value is then brought down to 0 or 1.
    int result = setString(settings, QStringLiteral("RequestStatus"), QStringLiteral("Idle"), noEtag, false);
    result |= setString(settings, kMessageId, QString(), noEtag, false);
    result |= setHIntentList(settings, kAdditionalMessageIds, HIntentList(), noEtag, false);
    result |= setString(settings, QStringLiteral("UriBaseline"), QStringLiteral("None"), noEtag, false);
    result |= setString(settings, QStringLiteral("UriBaselineVersion"), QString(), noEtag, false);
    return result != 0 ? 1 : 0;
}

void CJsonInterface::setAdditionalMessageIDs(const QString &messageId, const QString &messageArgs, bool splitArgs)
{
    const CRecordFileUpdate update;
    const QString settings = QLatin1String(PEVRA_SETTINGS_DATA);
    // Loads without ensureRecordInitialized, so when there is no settings record the call returns
    // without creating one.
    const HSharedPtr record = CHIntent::loadFromJsonFile(settings);
    if (!record)
        return;
    // The list the data service keeps (and resetRequest clears), not a text
    // list, so the member keeps one type in both places.
    MemberWrites writes(*record);
    writes.recordList(kAdditionalMessageIds, CAdditionalMessageIDs::build(messageId, messageArgs, splitArgs));
    commitRecord(record, settings, writes.refused);
}

// ---- requestor and last operation time ----

bool CJsonInterface::isQNDataNewlyInitialized() const
{
    // Tells whether ensureRecordInitialized has handled the QN class since the last clearRecord
    // for it. It looks at no file.
    return m_qnAccessed;
}

int CJsonInterface::updateOperationRequestor(const QString &etag, bool isWriteSynced)
{
    // The requestor read, judged and written as one update, from the files
    // as they are now: a command taking a new request meanwhile keeps it.
    const CRecordFileUpdate update;
    const CRecordSnapshot::Fresh fresh;
    const QString pevraData = QLatin1String(PEVRA_DATA);
    const QString requestor = getString(pevraData, kOperationRequestor);
    // Stays 1 when the requestor gives no reason to write and no QN record can be loaded. A state
    // that asks for no change gives 0: with "OS Administrator" and "Staged", nothing is written.
    int result = 1;
    if (same(requestor, kQuinsarRequestor) && !isQNDataNewlyInitialized()) {
        // The manager's request belongs to an earlier run of the agent.
        result = setString(pevraData, kOperationRequestor, kAdministratorRequestor, QString(), false);
    } else if (const HSharedPtr qn = CHIntent::loadFromJsonFile(QLatin1String(QN_DATA))) {
        const HSharedPtr installState = qn->getHIntentValue(kInstallState);
        if (!installState) {
            JSON_INTERFACE_LOG(CLogger::Info, QStringLiteral("Unable to read from zrserversettings"));
            result = 0;
        } else {
            // Pending makes the manager the requestor, whoever it was before. Uninitialized hands
            // the role back only if the manager held it, so a requestor set by someone else is
            // kept.
            const QString state = installState->getStringValue(kState);
            if (same(state, QStringLiteral("Pending")))
                result = setString(pevraData, kOperationRequestor, kQuinsarRequestor, QString(), false);
            else if (same(state, QStringLiteral("Uninitialized")) && same(requestor, kQuinsarRequestor))
                result = setString(pevraData, kOperationRequestor, kAdministratorRequestor, QString(), false);
            else
                result = 0;
        }
    }
    // Done whatever happened above, and its outcome is not part of the result, which speaks for
    // the requestor alone.
    if (!etag.isEmpty()) {
        // Loaded after the setString calls, so the new requestor is in the record that is written
        // back. A copy loaded earlier would undo it.
        if (const HSharedPtr record = CHIntent::loadFromJsonFile(pevraData)) {
            MemberWrites writes(*record);
            writes.text(kEtag, etag);
            writes.flag(kIsWriteSynced, isWriteSynced);
            commitRecord(record, pevraData, writes.refused);
        }
    }
    return result;
}

QString CJsonInterface::currentOperationTime()
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    // Rebuilding the time from hour, minute and second drops the milliseconds: 13:45:00.731
    // becomes 13:45:00.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    // ISO 8601 in UTC with whole seconds: "2024-05-01T13:45:00Z".
    return now.toString(Qt::ISODate);
}

void CJsonInterface::setLastOperationTime()
{
    const QString value = currentOperationTime();
    // Both the etag and the sync flag are left alone by this write. A failure is logged and not
    // returned, so the caller goes on without the new time.
    const int result =
        setString(QLatin1String(PEVRA_DATA), QStringLiteral("LastOperationTime"), value, QString(), false);
    if (result != 0)
        JSON_INTERFACE_LOG(CLogger::Warn, QStringLiteral("Setting Last Operation Time is failed"));
    else
        JSON_INTERFACE_LOG(CLogger::Info, QStringLiteral("Last Operation Time is set to %1").arg(value));
}

// ---- schedule state ----

int CJsonInterface::getScheduleState() const
{
    return m_scheduleState;
}

bool CJsonInterface::isScheduleActive() const
{
    return CScheduleDerivation::isActive(m_scheduleState);
}

// Gives the codes listed here a text of their own, while scheduleStatusText folds several into
// one. Both answer an unlisted code with "Idle".
QString CJsonInterface::scheduleStateToString(int code)
{
    switch (code) {
    case SchedulePending:
        return QStringLiteral("Pending");
    case ScheduleCouldNotHonor:
        return QStringLiteral("CouldNotHonor");
    case ScheduleWaitingForStageAndDeploy:
        return QStringLiteral("WaitingForStageAndDeploy");
    case ScheduleWaitingForRetryStageAndDeploy:
        return QStringLiteral("WaitingForRetryStageAndDeploy");
    case ScheduleWaitingForDeploy:
        return QStringLiteral("WaitingForDeploy");
    case ScheduleDeployInProgress:
        return QStringLiteral("ScheduleDeployInProgress");
    case ScheduleCompleted:
        return QStringLiteral("Completed");
    default:
        return QStringLiteral("Idle");
    }
}

// The text stored as ScheduleStatus. Four waiting codes share "Waiting", so the exact code cannot
// be read back from the record; m_scheduleState is what keeps it.
QString CJsonInterface::scheduleStatusText(int code)
{
    switch (code) {
    case SchedulePending:
    case ScheduleWaitingForStageAndDeploy:
    case ScheduleWaitingForRetryStageAndDeploy:
    case ScheduleWaitingForDeploy:
        return QStringLiteral("Waiting");
    case ScheduleCouldNotHonor:
        return QStringLiteral("Missed");
    case ScheduleDeployInProgress:
        return QStringLiteral("In Progress");
    case ScheduleCompleted:
        return QStringLiteral("Completed");
    default:
        return QStringLiteral("Idle");
    }
}

QString CJsonInterface::scheduleStatusToString() const
{
    return scheduleStatusText(m_scheduleState);
}

void CJsonInterface::setScheduleStatus(int code)
{
    // Has to come first, because scheduleStatusToString reads this field. The new code also stays
    // when there is no stored schedule or the write fails, so getScheduleState can be ahead of the
    // file.
    m_scheduleState = code;
    const QString text = scheduleStatusToString();
    const QString settings = QLatin1String(PEVRA_SETTINGS_DATA);
    // The schedule read and written back as one update.
    const CRecordFileUpdate update;
    const HSharedPtr schedule = getHIntent(settings, kSchedule);
    if (!schedule) {
        JSON_INTERFACE_LOG(CLogger::Info,
                           QStringLiteral("Schedule is null in PEVRA settings unable to set status = %1.").arg(text));
        return;
    }
    schedule->setStringValue(QStringLiteral("ScheduleStatus"), text);
    // Goes through the Schedule group, whose marker field is DateTime. The status therefore
    // reaches the file when the stored schedule has a DateTime; without one the group is left as
    // it is.
    const int result = setHIntent(settings, kSchedule, schedule, QString(), false);
    JSON_INTERFACE_LOG_AUDIT(CLogger::Info, QStringLiteral("Schedule status set = %1. retCode=%2").arg(text).arg(result),
                             CLogger::RunAudit);
}

// The default text stands in for a missing record or a missing schedule. A stored schedule answers
// with its own value, even if that is empty.
QString CJsonInterface::getScheduleOptions() const
{
    const HSharedPtr record = CHIntent::loadFromJsonFile(QLatin1String(PEVRA_SETTINGS_DATA));
    const HSharedPtr schedule = record ? record->getHIntentValue(kSchedule) : HSharedPtr();
    return schedule ? schedule->getStringValue(kScheduleOptions) : kDefaultScheduleOptions;
}

QString CJsonInterface::getScheduledDateTime() const
{
    const QString settings = QLatin1String(PEVRA_SETTINGS_DATA);
    // getHIntent gives null both for a missing record and for a missing schedule. Asking first
    // keeps the log line below for the case where the record is there and the schedule is not.
    if (!recordExists(settings))
        return QString();
    const HSharedPtr schedule = getHIntent(settings, kSchedule);
    if (!schedule) {
        JSON_INTERFACE_LOG(CLogger::Info,
                           QStringLiteral("Schedule is null in PEVRA settings unable to get scheduled date time"));
        return QString();
    }
    const QString dateTime = schedule->getStringValue(kDateTime);
    JSON_INTERFACE_LOG_AUDIT(CLogger::Info, QStringLiteral("Schedule time read from DB = %1.").arg(dateTime),
                             CLogger::RunAudit);
    return dateTime;
}

// Derives the four installation flags from the stored QN record. ForceInstall with
// FirmwareOnlyOffline gives Rewrite, Downgrade and FirmwareOnly true and SoftwareOnly false;
// without ForceInstall, a stored Rewrite with FirmwareAndOSDrivers gives Rewrite alone. When there
// is no QN record the flags are all written as false. A null options is accepted and nothing is
// written.
int CJsonInterface::fillInstallationOptionsFromQNData(const HSharedPtr &options) const
{
    QString installType;
    bool force = false;
    bool downgrade = false;
    bool rewrite = false;
    if (const HSharedPtr qn = CHIntent::loadFromJsonFile(QLatin1String(QN_DATA))) {
        installType = qn->getStringValue(kInstallType);
        force = qn->getBoolValue(QStringLiteral("ForceInstall"));
        // The two members count only without ForceInstall, since a forced request overwrites both
        // values further down.
        if (!force) {
            downgrade = qn->getBoolValue(QStringLiteral("Downgrade"));
            rewrite = qn->getBoolValue(QStringLiteral("Rewrite"));
        }
    }
    if (!options)
        return 0;
    const bool firmwareOnly = sameAsAny(installType, {"FirmwareOnly", "FirmwareOnlyOffline"});
    const bool firmwareAndDrivers = same(installType, QStringLiteral("FirmwareAndOSDrivers"));
    // The positions are those of names below: Rewrite, Downgrade, FirmwareOnly, SoftwareOnly. The
    // two arrays have to change together.
    bool values[4] = {rewrite, downgrade, firmwareOnly, false};
    if (force) {
        // A forced request with an install type outside the known three turns all four flags off,
        // including FirmwareOnly.
        const bool all = firmwareOnly || firmwareAndDrivers;
        values[0] = values[1] = values[2] = all;
        values[3] = firmwareAndDrivers;
    }
    const char *names[4] = {"Rewrite", "Downgrade", "FirmwareOnly", "SoftwareOnly"};
    for (int i = 0; i < 4; ++i)
        CRecordMembers::setFlag(*options, QString::fromLatin1(names[i]), values[i]);
    return 0;
}

// ---- the manager's install state in the local records ----

QStringList CJsonInterface::collectMessageIDs(const HIntentList &list)
{
    // Skips null entries and empty IDs, so a list padded to ten records that carries two messages
    // gives two IDs. An empty result means that there was no message.
    QStringList ids;
    for (const HSharedPtr &entry : list) {
        const QString id = entry ? entry->getStringValue(kMessageId) : QString();
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

bool CJsonInterface::isPast(const QString &scheduled)
{
    // getZolDateTime needs somewhere to put an etag; the comparison has no use for it, so it is
    // dropped.
    QString etag;
    const QString now = m_adapter ? m_adapter->getZolDateTime(etag) : QString();
    return CScheduleDerivation::isWholeMinuteBefore(scheduled, now);
}

// Works out the schedule code from the QN record, stores it through setScheduleStatus and then
// fills the caller's schedule. state comes from the caller, while the message IDs, the via mode
// and the install schedule are read here. schedule may be null, in which case the status is still
// updated.
void CJsonInterface::deriveScheduleFromInstallState(const QString &state, const HSharedPtr &schedule)
{
    QString dateTime;
    QString options;
    if (const HSharedPtr qn = CHIntent::loadFromJsonFile(QLatin1String(QN_DATA))) {
        CScheduleDerivation::Request request;
        request.state = state;
        if (const HSharedPtr installState = qn->getHIntentValue(kInstallState)) {
            request.messageIds = collectMessageIDs(CRecordMembers::recordList(*installState, kAdditionalMessageIds));
            request.viaMode = installState->getStringValue(kViaMode);
        }
        const HSharedPtr installSchedule = qn->getHIntentValue(kInstallSchedule);
        if (!installSchedule || !installSchedule->hasMember(kDateTime)) {
            // Set directly and not through setScheduleStatus, so the stored record is not written
            // here. The Idle text gets there with the schedule filled below, once the caller
            // commits it.
            m_scheduleState = ScheduleIdle;
            JSON_INTERFACE_LOG(CLogger::Info, QStringLiteral("Schedule State reset to  Idle"));
        } else {
            dateTime = installSchedule->getStringValue(kDateTime);
            options = installSchedule->getStringValue(kScheduleOptions);
            JSON_INTERFACE_LOG(CLogger::Info,
                               QStringLiteral("Schedule info available with Datetime=%1 and ScheduleOption=%2.")
                                   .arg(dateTime, options));
            request.options = options;
            // Passed as callables, so the derivation decides whether the clock or the stored flag
            // is asked at all. The first one refers to the local dateTime, which is why request
            // must not outlive this call.
            request.scheduledTimeHasPassed = [this, &dateTime] { return isPast(dateTime); };
            request.isSelfUpdate = [this] { return getBool(QLatin1String(PEVRA_DATA), QStringLiteral("IsSelfUpdate")); };
            // No code means that the request gives no reason for a change, and the previous
            // schedule state stays.
            if (const std::optional<int> code = CScheduleDerivation::code(request))
                setScheduleStatus(*code);
        }
    }
    // Comes after the state update, because the status text is taken from m_scheduleState. Without
    // a QN record the date and options passed on are empty and the status is the one already held.
    if (schedule)
        CScheduleDerivation::fillSchedule(*schedule, dateTime, options, scheduleStatusToString());
}

void CJsonInterface::applySchedule(CHIntent &settings, const QString &state, QStringList &refused)
{
    // The derivation writes the schedule status on its own; a request that
    // is not taken must not leave that behind.
    if (!refused.isEmpty())
        return;
    // A fresh record, so nothing of the stored schedule carries over. The derivation may write the
    // status to the settings file on its way, but the caller still holds the settings it loaded
    // before; putting the derived schedule into them keeps the later commit from bringing the old
    // one back.
    const HSharedPtr schedule(new CHIntent(kSchedule));
    deriveScheduleFromInstallState(state, schedule);
    if (!CRecordMembers::setRecord(settings, kSchedule, schedule))
        refused << kSchedule;
}

void CJsonInterface::applyInstallationOptions(CHIntent &settings, QStringList &refused) const
{
    // Starts from an empty group and replaces the stored one, so flags of an earlier request do
    // not linger. The return value is 0 on both of its paths and says nothing worth checking.
    const HSharedPtr options(new CHIntent(kInstallationOptions));
    fillInstallationOptionsFromQNData(options);
    if (!CRecordMembers::setRecord(settings, kInstallationOptions, options))
        refused << kInstallationOptions;
}

void CJsonInterface::applyOperationMode(CHIntent &settings, const QString &installType, QStringList &refused)
{
    // An install type other than FirmwareOnlyOffline, an empty one included, means Online.
    const bool offline = same(installType, QStringLiteral("FirmwareOnlyOffline"));
    if (!CRecordMembers::setText(settings, QStringLiteral("OperationMode"),
                                 offline ? QStringLiteral("Offline") : QStringLiteral("Online")))
        refused << QStringLiteral("OperationMode");
    JSON_INTERFACE_LOG(CLogger::Info, offline ? QStringLiteral("Zol Interface : Set the Operation mode to Offline")
                                              : QStringLiteral("Zol Interface : Set the Operation mode to Online"));
}

// Carries the manager's request into the settings record in one of two ways. Without mirrorState
// only a Pending request is taken, with its baseline URI and installation options. With
// mirrorState the agent follows the manager's state: "Staged" becomes RequestStatus "Staged",
// UriBaseline becomes "None" and the stored options are kept. Returns 1 when either record cannot
// be loaded, else the result of the commit.
int CJsonInterface::applyQNRequestToSettings(const QString &etag, bool mirrorState)
{
    ensureRecordInitialized(QLatin1String(QN_DATA));
    const HSharedPtr qn = CHIntent::loadFromJsonFile(QLatin1String(QN_DATA));
    if (!qn)
        return 1;
    const QString settingsName = QLatin1String(PEVRA_SETTINGS_DATA);
    const HSharedPtr settings = CHIntent::loadFromJsonFile(settingsName);
    if (!settings)
        return 1;
    MemberWrites writes(*settings);
    if (mirrorState) {
        bool ok = false;
        // ok keeps a QN record without a readable flag from overwriting the setting with a default
        // value.
        const bool enabled = qn->getBoolValue(kEnableQueuedUpdates, &ok);
        if (ok)
            writes.flag(kEnableQueuedUpdates, enabled);
    }
    const HSharedPtr installState = qn->getHIntentValue(kInstallState);
    if (installState && installState->hasMember(kState)) {
        const QString state = installState->getStringValue(kState);
        // Uninitialized and Idle carry no request, so even in mirror mode they leave RequestStatus
        // and the members beside it alone.
        const bool taken = same(state, QStringLiteral("Pending"))
                           || (mirrorState && !sameAsAny(state, {"Uninitialized", "Idle"}));
        if (taken) {
            writes.text(QStringLiteral("RequestStatus"), state);
            writes.flag(QStringLiteral("IgnoreWarnings"), true);
            // Cleared together with the URI change below, so that the version of an earlier
            // baseline does not stay beside a new URI.
            writes.text(QStringLiteral("UriBaselineVersion"), QString());
            if (!mirrorState) {
                writes.text(QStringLiteral("UriBaseline"), qn->getStringValue(QStringLiteral("BaselineUri")));
                writes.text(kMessageId, QString());
                writes.recordList(kAdditionalMessageIds,
                                  CRecordMembers::recordList(*installState, kAdditionalMessageIds));
                writes.text(kViaMode, QString());
                applyInstallationOptions(*settings, writes.refused);
            } else {
                writes.text(QStringLiteral("UriBaseline"), QStringLiteral("None"));
                writes.text(kMessageId, installState->getStringValue(kMessageId));
                writes.recordList(kAdditionalMessageIds, CRecordMembers::recordList(*qn, kAdditionalMessageIds));
            }
            // Runs for both modes, after the branch that fills the other members, and adds its own
            // refusal to the same list.
            applyOperationMode(*settings, qn->getStringValue(kInstallType), writes.refused);
        }
        // Outside the test above, so the schedule follows the manager's state even when the
        // request itself is not taken. It stands after the other request members because it does
        // nothing once one of them was refused.
        applySchedule(*settings, state, writes.refused);
    }
    if (!etag.isEmpty())
        writes.text(kEtag, etag);
    return commitRecord(settings, settingsName, writes.refused);
}

// Follows the manager's state in the settings record, but prepares a request only for Pending,
// Staging and Staged. Those three reset the baseline, the messages and the via mode and derive the
// options and the mode anew. "Activated", by contrast, changes RequestStatus and the schedule and
// leaves UriBaseline and the options as they were.
int CJsonInterface::applyQNStateToSettings(const QString &etag)
{
    ensureRecordInitialized(QLatin1String(QN_DATA));
    const HSharedPtr qn = CHIntent::loadFromJsonFile(QLatin1String(QN_DATA));
    if (!qn)
        return 1;
    const bool enabled = qn->getBoolValue(kEnableQueuedUpdates);
    const QString settingsName = QLatin1String(PEVRA_SETTINGS_DATA);
    const HSharedPtr settings = CHIntent::loadFromJsonFile(settingsName);
    if (!settings) {
        JSON_INTERFACE_LOG(CLogger::Error, kSettingsNotLoaded);
        return 1;
    }
    MemberWrites writes(*settings);
    writes.flag(kEnableQueuedUpdates, enabled);
    const HSharedPtr installState = qn->getHIntentValue(kInstallState);
    if (installState && installState->hasMember(kState)) {
        const QString state = installState->getStringValue(kState);
        // Written for every state that is present, so Uninitialized reaches RequestStatus here,
        // unlike in applyQNRequestToSettings.
        writes.text(QStringLiteral("RequestStatus"), state);
        if (sameAsAny(state, {"Pending", "Staging", "Staged"})) {
            writes.flag(QStringLiteral("IgnoreWarnings"), true);
            writes.text(QStringLiteral("UriBaseline"), QStringLiteral("None"));
            writes.text(QStringLiteral("UriBaselineVersion"), QString());
            writes.text(kMessageId, QString());
            // An empty list clears the messages of an earlier request, as resetRequest does.
            writes.recordList(kAdditionalMessageIds, HIntentList());
            writes.text(kViaMode, QString());
            applyInstallationOptions(*settings, writes.refused);
            // The store's copy of the manager's baseline namespace, taken
            // from the record just read, so the mode follows the request.
            m_qnNamespace.assign(*qn);
            applyOperationMode(*settings, m_qnNamespace.getStringValue(kInstallType), writes.refused);
        }
        applySchedule(*settings, state, writes.refused);
    }
    if (!etag.isEmpty())
        writes.text(kEtag, etag);
    // The members gathered in settings reach the file in this one write, or not at all if one was
    // refused.
    return commitRecord(settings, settingsName, writes.refused);
}
