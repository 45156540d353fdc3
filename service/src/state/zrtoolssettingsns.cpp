#include "state/zrtoolssettingsns.h"

#include "constants/updatestates.h"
#include "state/command.h"
#include "state/namespacecheck.h"

namespace {

const QStringList &requestStates()
{
    static const QStringList words = QStringList(QStringLiteral("Idle")) + UPDATE_STATES;
    return words;
}

const QStringList &operationModes()
{
    static const QStringList words = {QStringLiteral("Offline"), QStringLiteral("Online")};
    return words;
}

const QStringList &rebootActions()
{
    static const QStringList words = {QStringLiteral("Always"), QStringLiteral("Never"), QStringLiteral("Yes"),
                                      QStringLiteral("No"), QStringLiteral("IfNeeded")};
    return words;
}

constexpr CNamespaceCheck::Rule kLeadingRules[] = {
    CNamespaceCheck::setValueUri("UriBaseline", SetKeyBaselineUri,
                                 "Unable to find Baseline uri in pevra settings namespace",
                                 "Baseline uri value %1 is invalid"),
    CNamespaceCheck::setValueUri("AdditionalBaseline", SetKeyBaselineUri,
                                 "Unable to find Additional Baseline uri in pevra settings namespace",
                                 "Additional Baseline uri value %1 is invalid"),
    CNamespaceCheck::oneOf("RequestStatus", &requestStates, CLogger::Info,
                           "Unable to find request status in pevra settings namespace",
                           "Request Status value %1 is invalid"),
    CNamespaceCheck::oneOf("OperationMode", &operationModes, CLogger::Info,
                           "Unable to find Operation Mode in pevra settings namespace",
                           "Operation Mode value %1 is invalid"),
};

// Members of the nested RebootOptions record.
constexpr CNamespaceCheck::Rule kRebootOptionRules[] = {
    CNamespaceCheck::integerRange("DelaySeconds", 60, 3600, "Unable to find reboot delay in pevra settings namespace",
                                  "Reboot delay value %1 is invalid"),
    CNamespaceCheck::setValue("RebootMessage", SetKeyRebootMessage,
                              "Unable to find reboot message in pevra settings namespace",
                              "Reboot message value %1 is invalid"),
    CNamespaceCheck::oneOf("Action", &rebootActions, CLogger::Info,
                           "Unable to find reboot action in pevra settings namespace",
                           "Reboot action value %1 is invalid"),
};

constexpr CNamespaceCheck::Rule kTrailingRules[] = {
    CNamespaceCheck::booleanPresent("RebootAllowed", "Unable to find reboot allowed flag in pevra settings namespace"),
};

} // namespace

bool CZRToolsSettingsNS::validate() const
{
    bool valid = CNamespaceCheck::check(*this, kLeadingRules);

    bool present = false;
    const HSharedPtr rebootOptions = getHIntent(QStringLiteral("RebootOptions"), &present);
    if (present && rebootOptions) {
        valid = CNamespaceCheck::check(*rebootOptions, kRebootOptionRules) && valid;
    } else {
        CNamespaceCheck::log(CLogger::Info, QStringLiteral("Unable to find reboot options in pevra settings namespace"));
        valid = false;
    }

    return CNamespaceCheck::check(*this, kTrailingRules) && valid;
}
