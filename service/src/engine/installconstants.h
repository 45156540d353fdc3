#pragma once
#include "constants/constantfamily.h"

// Texts of the install engine and of its reader of esxcli's console output
// that no other unit uses (the shared install-tool texts are in
// constants/packagetools.h).
#define PEVRA_ESXCLI_OUTPUT_CONSTANTS(X) \
    X(ESXCLI_RESULT_HEADER_COLON, "Installation Result:") \
    X(ESXCLI_RESULT_HEADER, "Installation Result") \
    X(ESXCLI_INSTALLATION_ERROR_HEADER, "[InstallationError]") \
    X(ESXCLI_DEPENDENCY_ERROR_HEADER, "[DependencyError]") \
    X(ESXCLI_DOWNGRADE_ERROR_HEADER, "[ComponentDowngradeError]") \
    X(ESXCLI_MESSAGE_KEY, "Message") \
    X(ESXCLI_REBOOT_REQUIRED_KEY, "Reboot Required") \
    X(ESXCLI_TRUE_VALUE, "true") \
    X(ESXCLI_HOST_NOT_CHANGED, "Host is not changed") \
    X(ESXCLI_OPERATION_FINISHED, "Operation finished successfully") \
    X(ESXCLI_UPDATE_COMPLETED, "update completed successfully") \
    X(ESXCLI_UNTRUSTED_SIGNER, "Could not find a trusted signer") \
    X(ESXCLI_ACCEPTANCE_LEVEL, "change the host acceptance level") \
    X(ESXCLI_EXIT_STATUS_PATTERN, "Exit Status: ([0-9]+)") \
    X(ESXCLI_NAME_FIELD, "Name") \
    X(ESXCLI_DISPLAY_VERSION_FIELD, "DisplayVersion")

PEVRA_ESXCLI_OUTPUT_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)

#define PEVRA_INSTALL_ENGINE_CONSTANTS(X) \
    X(VMW_COMPONENT_SUFFIX, "_VMw.zip") \
    X(VMW_COMPONENT_PREFIX, "Pakto-Component-") \
    X(ZIP_EXTENSION, ".zip") \
    X(RPM_EXTENSION, ".rpm") \
    X(LOG_EXTENSION, ".log") \
    X(COMPONENT_DETAILS_SUFFIX, "_componentDetails.log") \
    X(COMPONENT_LOG_SUBDIRECTORY, "localhost") \
    X(SHELL_APPEND_OUTPUT, ">>") \
    X(SHELL_WRITE_OUTPUT, ">") \
    X(RPM_SOURCE_LINES, "\n\nSource:   %1\nLog Date: %2\n\n") \
    X(RETURN_CODE_LINE, "Return Code:\t%1\n") \
    X(ALPHANUMERIC_VERSION_FIELD_PATTERN, "^[0-9][0-9a-zA-Z]+$") \
    X(VERSION_FIELD_PARTS_PATTERN, "(\\d*)(\\D*)") \
    X(ESXCLI_PROGRAM, "esxcli") \
    X(ESXCLI_VIB_INSTALL, "software vib install") \
    X(ESXCLI_DEPOT_OPTION, "-d") \
    X(NO_SIGNATURE_CHECK_OPTION, "--no-sig-check") \
    X(ZIP_WORD, "zip") \
    X(LOG_WORD, "log") \
    X(VALIDATE_LOG_SUFFIX, "_validate.log") \
    X(UNINSTALL_OUTPUT_SUFFIX, "_uninstallOutput.log") \
    X(OWN_COMPONENT_MARKER, "pevraComponent") \
    X(VMEXE64_EXTENSION, ".vmexe64") \
    X(VMEXE_EXTENSION, ".vmexe") \
    X(TEMPORARY_FOLDER_OPTION, "--tmp=%1") \
    X(COMPONENT_NAME_LINE, "\nComponent name : %1\n") \
    X(INSTALL_RESULT_LINE, "Return Code : %1")

PEVRA_INSTALL_ENGINE_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
