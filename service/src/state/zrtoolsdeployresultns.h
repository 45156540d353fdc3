#pragma once
#include "state/namespaceclass.h"

// Completes the family for the key "DeployResults"; nothing addresses that
// namespace.
class CZRToolsDeployResultNS : public CNamespaceClass<CZRToolsDeployResultNS>
{
public:
    static constexpr const char *CLASS_NAME = "CZRToolsDeployResultNS";
};
