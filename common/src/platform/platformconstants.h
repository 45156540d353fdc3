/*
 * Keeps the service's file paths and the shell invocation in one X-macro list, handed entry by
 * entry to PEVRA_DEFINE_TEXT_CONSTANT.
 */
#pragma once
#include "constants/constantfamily.h"

#define PEVRA_PLATFORM_CONSTANTS(X) \
    X(SERVICE_PID_FILE, "/var/run/vmware/daemon-pevra-pevra.pid") \
    X(SERVICE_INSTANCE_LOCK_FILE, "/var/run/vmware/daemon-pevra-pevra.lock") \
    X(SHELL_PROGRAM, "sh") \
    X(SHELL_COMMAND_OPTION, "-c")

PEVRA_PLATFORM_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
