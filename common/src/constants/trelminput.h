#pragma once
#include "constants/constantfamily.h"

#define PEVRA_TRELM_INPUT_CONSTANTS(X) \
    X(TRELM_BINARY_OLD, "zrtrelm_bin_x64") \
    X(TRELM_BINARY, "trelm_bin_x64") \
    X(GATHER_LOGS_SCRIPT, "gatherlogs.sh") \
    X(CONFIG_TOOL, "zroncfg") \
    X(TRELM_DROP_TABLE_OLD, "zrtrelm_drop_table_x64") \
    X(TRELM_MIGRATION_OLD, "zrtrelm_migration_x64") \
    X(TRELM_DROP_TABLE, "trelm_drop_table_x64") \
    X(TRELM_MIGRATION, "trelm_migration_x64") \
    X(CONFIG_TOOL_LIBRARY, "libzroncfg64.so") \
    X(TRELM_BUILD_FILE_PATTERN, "*trelm*_b*.txt") \
    X(OPT_INPUT_FILE, "-inputfile") \
    X(OPT_INPUT_FILE_ENC, "-inputfileenc") \
    X(OPT_IGNORE_WARNINGS, "-ignore_warnings") \
    X(OPT_USE_SNMP, "-use_snmp") \
    X(OPT_SILENT, "-s") \
    X(OPT_VERSION, "-v") \
    X(OPT_OVERRIDE_DB, "-overridedb") \
    X(OPT_TPM_BYPASS, "-tpmbypass") \
    X(OPT_IGNORE_TPM, "-ignore_tpm") \
    X(INPUT_SOURCEPATH, "SOURCEPATH=") \
    X(INPUT_INSTALLED_REPORT, "INSTALLED_REPORT=YES") \
    X(INPUT_COMBINED_REPORT, "COMBINED_REPORT=YES") \
    X(INPUT_SILENT, "SILENT=YES") \
    X(INPUT_REWRITE, "REWRITE=YES") \
    X(INPUT_DOWNGRADE, "DOWNGRADE=YES") \
    X(INPUT_FORCEROM, "FORCEROM=YES") \
    X(INPUT_FORCESOFTWARE, "FORCESOFTWARE=YES") \
    X(INPUT_FORCEALL, "FORCEALL=YES") \
    X(INPUT_TARGETS, "[TARGETS]") \
    X(INPUT_HOST, "HOST=localhost") \
    X(INPUT_USE_CURRENT_CREDENTIAL, "USECURRENTCREDENTIAL=YES") \
    X(INPUT_END, "[END]") \
    X(INPUT_ZOL_USERNAME, "ZOL_USERNAME") \
    X(INPUT_ZOL_PASSWORD, "ZOL_PASSWORD") \
    X(INPUT_USEWMI, "USEWMI=YES") \
    X(INPUT_USEYLQ, "USEYLQ=YES") \
    X(INPUT_NOMGMT, "NOMGMT=YES") \
    X(INPUT_REBOOT_ALLOWED, "REBOOTALLOWED=YES") \
    X(INPUT_REBOOT_MESSAGE, "REBOOTMESSAGE=") \
    X(INPUT_REBOOT_DELAY, "REBOOTDELAY=") \
    X(STAGE_INPUT_FILE, "stageinputfile.txt") \
    X(DEPLOY_INPUT_FILE, "deployinputfile.txt") \
    X(VERIFY_INPUT_FILE, "verifyinputfile.txt") \
    X(TRELM_PRODUCT_NAME, "Trelm") \
    X(TRELM_LOCAL_WORK_DIR, "/tmp/ZRTRELM/localhost/")

PEVRA_TRELM_INPUT_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
