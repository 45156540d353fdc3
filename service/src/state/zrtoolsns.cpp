#include "state/zrtoolsns.h"

#include "state/command.h"
#include "state/namespacecheck.h"

namespace {

// Who may have asked for the current operation.
const QStringList &operationRequestors()
{
    static const QStringList words = {QStringLiteral("ZRQuinsar"), QStringLiteral("OS Administrator"),
                                      QStringLiteral("Fenlow")};
    return words;
}

constexpr CNamespaceCheck::Rule kRules[] = {
    CNamespaceCheck::integerRange("PollingIntervalInMinutes", 2, 1440,
                                  "Unable to find polling interval in pevra settings namespace",
                                  "PollingIntervalInMinutes value %1 is invalid"),
    CNamespaceCheck::setValue("StagingDirectory", SetKeyStagingDirectory,
                              "Unable to find Staging directory in pevra settings namespace",
                              "Staging directory value %1 is invalid"),
    CNamespaceCheck::setValue("Mode", SetKeyMode, "Unable to find mode in pevra namespace", "Mode value %1 is invalid"),
    CNamespaceCheck::oneOf("OperationRequestor", &operationRequestors, CLogger::Error,
                           "Unable to find OperationRequestor in zrpevra namespace",
                           "OperationRequestor value %1 is invalid"),
};

} // namespace

bool CZRToolsNS::validate() const
{
    return CNamespaceCheck::check(*this, kRules);
}
