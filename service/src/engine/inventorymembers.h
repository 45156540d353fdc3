#pragma once
#include "constants/constantfamily.h"

// Members of the system-inventory record and of its component-inventory
// entries that the adapter's readers write: staging fills them from the
// combined report, a deploy from the install details, the activation turns
// their results over.
#define PEVRA_INVENTORY_MEMBER_CONSTANTS(X) \
    X(COMPONENT_FILE_NAME, "ComponentFileName") \
    X(COMPONENT_NAME, "ComponentName") \
    X(COMPONENT_TYPE, "ComponentType") \
    X(VERSION_IN_BASELINE, "VersionInBaseline") \
    X(INSTALLED_VERSION_MEMBER, "InstalledVersion") \
    X(PREVIOUS_INSTALLED_VERSION, "PreviousInstalledVersion") \
    X(REBOOT_REQUIRED_MEMBER, "RebootRequired") \
    X(DEPLOYMENT_RESULT, "DeploymentResult") \
    X(COMPONENT_SIZE, "ComponentSize") \
    X(COMPONENT_INSTALL_TIME, "ComponentInstallTimeInSecs") \
    X(COMPONENT_START_TIME, "ComponentStartTime") \
    X(COMPONENT_END_TIME, "ComponentEndTime") \
    X(REASON_FOR_FAILED_DEPENDENCY, "ReasonForFailedDependency") \
    X(HAS_FAILED_DEPENDENCIES_MEMBER, "HasFailedDependencies") \
    X(HAS_OMITTED_COMPONENTS_MEMBER, "HasOmittedComponents") \
    X(IS_INSTALLER_SUCCESS, "IsInstallerSuccess") \
    X(NODE_STATUS, "NodeStatus") \
    X(REBOOT_REQUIRED_AFTER_DEPLOY, "RebootRequiredAfterDeploy") \
    X(COMPONENT_COUNT, "ComponentCount") \
    X(SOFTWARE_AND_DRIVER_COUNT, "SoftwareAndDriverComponentCount") \
    X(FIRMWARE_COUNT, "FirmwareComponentCount") \
    X(COMPONENT_INVENTORY, "ComponentInventory") \
    X(FAILED_COMPONENTS, "FailedComponents") \
    X(FAILED_DEPENDENCY_COMPONENTS, "FailedDependencyComponents") \
    X(SIGNATURE_FAILED_COMPONENTS, "FailedDependencyVerificationFailedComponents") \
    X(NOT_INSTALLED, "NotInstalled")

PEVRA_INVENTORY_MEMBER_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
