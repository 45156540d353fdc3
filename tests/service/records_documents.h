#pragma once
// The default record of every persistent record class as its record file
// must hold it: members in declaration order, with their defaults, standard
// members left out. Shared by the in-process tests and the checks made
// through a program linked as pevra.
#include "hintent/hintent.h"
#include "recordmembertypes.h"
#include "state/componentinventory.h"
#include "state/faileddependencycomponents.h"
#include "state/pevradata.h"
#include "state/pevrainstallationoptions.h"
#include "state/pevraoptionalcomponents.h"
#include "state/pevrarebootoptions.h"
#include "state/pevraschedule.h"
#include "state/pevrasettingsdata.h"
#include "state/pevrazoldetails.h"
#include "state/qndata.h"
#include "state/qninstallschedule.h"
#include "state/qninstallstate.h"
#include "state/systeminventory.h"
#include "state/zolinstallsetcomponent.h"

#include <QMetaType>
#include <QStringList>

#include <json/json.h>

#include <ostream>
#include <memory>
#include <string>
#include <typeinfo>

namespace recorddocuments {

struct RecordDocument
{
    const char *className;
    // Registered by name before the entry point runs.
    bool registered;
    bool activeRecord;
    // Members declared as record lists; every other JSON array is a text list.
    const char *recordLists;
    // A default record built by the class's own constructor.
    CHIntent *(*make)();
    const std::type_info &type;
    const CRecordLayout &(*layout)();
    // With the new-generation flag set.
    const char *document;
};

template <typename T>
CHIntent *make()
{
    return new T();
}

#define RECORD_DOCUMENT(Class, registered, active, lists, document) \
    { #Class, registered, active, lists, &make<Class>, typeid(Class), &Class::layout, document }

const RecordDocument kDocuments[] = {
    RECORD_DOCUMENT(CPEVRAData, true, true, "",
        R"({"ServiceState":"Disabled","ServiceVersion":"6.9.0.0","Mode":"autostage","PollingIntervalInMinutes":5,)"
        R"("OperationRequestor":"OS Administrator","StagingDirectory":"/tmp/stagingdirectory","IsSelfUpdate":false,)"
        R"("ZRTRELMPID":0,"LastBootUptime":"None","LastOperationTime":"None","LastUpdatedZolTimeStamp":"None",)"
        R"("IsMaintenanceModeSet":true,"IsFirewallLoaded":true,"IsFirewallEnabled":false,"Verify":"autoVerify",)"
        R"("SelfUpdateStatus":"None","PEVRACompName":"","ID":"ZRPEVRA","etag":"","isWriteSynced":true,)"
        R"("Capabilities":["BundleRuntimeUpdate"],"IsStagingPathValid":true})"),
    RECORD_DOCUMENT(CPEVRASettingsData, true, true, "InstallSet,AdditionalMessageIDs",
        R"({"AdditionalBaseline":"None","IgnoreWarnings":false,)"
        R"("InstallationOptions":{"Downgrade":false,"FirmwareOnly":false,"Rewrite":false,"SoftwareOnly":false},)"
        R"("MessageID":"None","InstallOrStageOccurredViaMode":"None",)"
        R"("OptionalComponents":{"YLQ":false,"SNMP":false,"WBEM":false},)"
        R"("RebootOptions":{"Action":"IfNeeded","DelaySeconds":60,"RebootMessage":"Rebooting this server"},)"
        R"("RebootAllowed":false,"RequestStatus":"Idle","SaveLogs":true,"TpmByPassFlag":true,)"
        R"("Schedule":{"DateTime":"","Recurrence":0,"ScheduleType":"","ScheduleStatus":"","ScheduleOptions":""},)"
        R"("OperationMode":"Online","UriBaseline":"None","StageRetryCount":2,"StageRetryDelay":600,)"
        R"("UriBaselineVersion":"","InstallSet":[],"AdditionalMessageIDs":[],"DirectDeploy":false,)"
        R"("EnableZolQueuedUpdates":true,"WaitTimeInSeconds":0,"UpdateSubOperationAllowed":"Ignore",)"
        R"("etag":"","isWriteSynced":true})"),
    RECORD_DOCUMENT(CPEVRAInstallationOptions, false, true, "",
        R"({"Downgrade":false,"FirmwareOnly":false,"Rewrite":false,"SoftwareOnly":false})"),
    RECORD_DOCUMENT(CPEVRAOptionalComponents, false, true, "", R"({"YLQ":false,"SNMP":false,"WBEM":false})"),
    RECORD_DOCUMENT(CPEVRARebootOptions, false, true, "",
        R"({"Action":"IfNeeded","DelaySeconds":60,"RebootMessage":"Rebooting this server"})"),
    RECORD_DOCUMENT(CPEVRASchedule, true, true, "",
        R"({"DateTime":"","Recurrence":0,"ScheduleType":"","ScheduleStatus":"","ScheduleOptions":""})"),
    RECORD_DOCUMENT(CQNData, true, true, "",
        R"({"BaselineUri":"","EnableZolQueuedUpdates":true,)"
        R"("InstallState":{"AdditionalMessageIDs":[],"InstallOrStageOccurredViaMode":"","InstalledStateTimestamp":"",)"
        R"("MessageID":"","State":"Uninitialized"},)"
        R"("InstallSchedule":{"DateTime":"","ScheduleOptions":"","ScheduleType":"","ScheduledDelayedDateTime":""},)"
        R"("InstallType":"","etag":"","isWriteSynced":true})"),
    RECORD_DOCUMENT(CQNInstallState, true, true, "AdditionalMessageIDs",
        R"({"AdditionalMessageIDs":[],"InstallOrStageOccurredViaMode":"","InstalledStateTimestamp":"",)"
        R"("MessageID":"","State":"Uninitialized"})"),
    RECORD_DOCUMENT(CQNInstallSchedule, true, true, "",
        R"({"DateTime":"","ScheduleOptions":"","ScheduleType":"","ScheduledDelayedDateTime":""})"),
    RECORD_DOCUMENT(CSystemInventory, true, true, "",
        R"({"FailedDependencyComponents":{"ComponentFile":"","ComponentName":"","ComponentType":"",)"
        R"("VersionInBaseline":"","InstalledVersion":"","ReasonForFailedDependency":""},)"
        R"("ComponentInventory":{"ComponentFile":"","ComponentName":"","ComponentType":"","VersionInBaseline":"",)"
        R"("InstalledVersion":"","PreviousInstalledVersion":"","RebootRequired":"","DeploymentResult":""},)"
        R"("IsInstallerSuccess":false,"hasFailedDependency":false,"HasOmittedComponents":false,"NodeStatus":"",)"
        R"("RebootRequiredAfterDeploy":false,"ComponentCount":0,"SoftwareAndDriverComponentCount":0,)"
        R"("FirmwareComponentCount":0})"),
    RECORD_DOCUMENT(CFailedDependencyComponents, true, true, "",
        R"({"ComponentFile":"","ComponentName":"","ComponentType":"","VersionInBaseline":"","InstalledVersion":"",)"
        R"("ReasonForFailedDependency":""})"),
    RECORD_DOCUMENT(CComponentInventory, true, true, "",
        R"({"ComponentFile":"","ComponentName":"","ComponentType":"","VersionInBaseline":"","InstalledVersion":"",)"
        R"("PreviousInstalledVersion":"","RebootRequired":"","DeploymentResult":""})"),
    RECORD_DOCUMENT(CPEVRAZolDetails, true, true, "",
        R"({"zolname":"localzol","passphrase":"","username":"","password":"","certificatepath":"",)"
        R"("privatekeypath":"","privatekeypassword":"","providertype":0,"pevraversionDB":"6.9.0.0","isread":false})"),
    RECORD_DOCUMENT(CZOLInstallSetComponent, true, false, "",
        R"({"id":"","name":"","filename":"","sequence_name":"","waittime":0,"action":0,"version":"",)"
        R"("installed_version":"","locked":false,"type":"","criticality":0,"updatableby":[],"size":0,)"
        R"("activates":0,"deviceGUID":"","targetGUIDs":[],"uri":""})"),
};

#undef RECORD_DOCUMENT

// Names that create-by-name must refuse: the nested option records, which
// exist only inside the settings record, and the controller namespace
// classes.
const char *const kUnregisteredNames[] = {
    "CPEVRAInstallationOptions", "CPEVRAOptionalComponents", "CPEVRARebootOptions", "CZRToolsNS",
    "CZRToolsSettingsNS", "CZRToolsSystemInventoryNS", "CZRToolsDeployResultNS", "CZOLTaskQueueNS",
    "COperatingSystemSettingsNS", "CQNTaskSettingsNS", "CTaskSettingsNS",
};

// The C++ type of a record, by name, for messages.
inline std::string typeNameOf(const CHIntent &record)
{
    return typeid(record).name();
}

inline bool isOfType(const CHIntent &record, const std::type_info &type)
{
    return typeid(record) == type;
}

inline void PrintTo(const RecordDocument &document, std::ostream *os)
{
    *os << document.className;
}

inline const RecordDocument *findDocument(const QString &className)
{
    for (const RecordDocument &document : kDocuments) {
        if (className == QLatin1String(document.className))
            return &document;
    }
    return nullptr;
}

inline bool parseJson(const std::string &text, Json::Value &root)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

// The member names of a JSON object text at its top level, in the order
// they are written.
inline QStringList topLevelKeys(const std::string &text)
{
    QStringList keys;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != '"')
                end += text[end] == '\\' ? 2 : 1;
            if (depth == 1 && end + 1 < text.size() && text[end + 1] == ':')
                keys << QString::fromStdString(text.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return keys;
}

// What recordMemberTypes must answer for the default record of the
// document's class: the type each member must have, standard members of an
// active record included.
inline QString expectedMemberTypes(const RecordDocument &document)
{
    Json::Value root;
    parseJson(document.document, root);
    const QStringList recordLists = QString::fromLatin1(document.recordLists).split(',', Qt::SkipEmptyParts);
    QStringList members;
    for (const std::string &key : root.getMemberNames()) {
        const Json::Value &value = root[key];
        const QString name = QString::fromStdString(key);
        const char *type = "unexpected";
        if (value.isBool())
            type = "bool";
        else if (value.isIntegral())
            type = "qlonglong";
        else if (value.isString())
            type = "QString";
        else if (value.isObject())
            type = "HSharedPtr";
        else if (value.isArray())
            type = recordLists.contains(name) ? "HIntentList" : "QStringList";
        members << name + ':' + type;
    }
    if (document.activeRecord) {
        members << QStringLiteral("attachable_id:qlonglong") << QStringLiteral("attachable_type:QString")
                << QStringLiteral("created_at:QString") << QStringLiteral("h_id:qlonglong")
                << QStringLiteral("update_at:QString");
    }
    members.sort();
    return members.join(',');
}

} // namespace recorddocuments
