#pragma once
// What the units of CNORVAInterface share: the log location, the names of
// the members they read and write, and the comparison of the names the
// managers and the controller write (ignoring case; keys and member names
// are compared exactly).
#include "dataservice/textmatch.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "zol/norvaadapter.h"

#include <QString>

#include <optional>

#define NORVA_INTERFACE_LOG_AUDIT(level, message, channel)                                                      \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/norvainterface", \
                 __LINE__, (message), (channel))
#define NORVA_INTERFACE_LOG(level, message) NORVA_INTERFACE_LOG_AUDIT(level, message, CLogger::NoAudit)

namespace norvainterface {

const QString kRequestStatus = QStringLiteral("RequestStatus");
const QString kMessageId = QStringLiteral("MessageID");
const QString kAdditionalMessageIds = QStringLiteral("AdditionalMessageIDs");
const QString kMessageArgs = QStringLiteral("MessageArgs");
const QString kViaMode = QStringLiteral("InstallOrStageOccurredViaMode");
const QString kInstallState = QStringLiteral("InstallState");
const QString kInstallSchedule = QStringLiteral("InstallSchedule");
const QString kInstallType = QStringLiteral("InstallType");
const QString kState = QStringLiteral("State");
const QString kSchedule = QStringLiteral("Schedule");
const QString kEnableQueuedUpdates = QStringLiteral("EnableZolQueuedUpdates");
const QString kOperationRequestor = QStringLiteral("OperationRequestor");
const QString kUpdateSubOperationAllowed = QStringLiteral("UpdateSubOperationAllowed");
const QString kUriBaseline = QStringLiteral("UriBaseline");
const QString kUriBaselineVersion = QStringLiteral("UriBaselineVersion");
const QString kBaselineUri = QStringLiteral("BaselineUri");

const QString kQuinsar = QStringLiteral("ZRQuinsar");
const QString kOsAdministrator = QStringLiteral("OS Administrator");
const QString kPending = QStringLiteral("Pending");
const QString kUninitialized = QStringLiteral("Uninitialized");
const QString kIdle = QStringLiteral("Idle");
const QString kNone = QStringLiteral("None");

using textmatch::same;
using textmatch::sameAsAny;

// Requests of the adapter: a null adapter (a stand-in's) reaches nothing.
inline bool usesRedfishAddressSet(const CNORVAAdapter *adapter)
{
    return adapter && adapter->isRedfish();
}

// The entity tag an adapter request may set, handed back to the caller's
// optional one only when a request was made.
class EtagHandOver
{
public:
    explicit EtagHandOver(std::optional<QString> &etag) : m_etag(etag), m_text(etag.value_or(QString())) {}
    QString &text() { return m_text; }
    void handOver() { m_etag = m_text; }

private:
    std::optional<QString> &m_etag;
    QString m_text;
};

} // namespace norvainterface
