#pragma once
#include "constants/constantfamily.h"

#define PEVRA_CONFIG_PACKAGE_CONSTANTS(X) \
    X(BIOS_ACTUATOR_REGEX, "(biosActuatorZIP[0-9]*)") \
    X(STORAGE_ACTUATOR_REGEX, "(localStorageActuatorZIP[0-9]*)") \
    X(STORAGE_ACTUATOR_NAME, "localStorageActuatorZIP") \
    X(BIOS_ACTUATOR_NAME, "biosActuatorZIP") \
    X(BIOS_ACTUATOR_SIGNATURE, "biosActuatorZIP.sig") \
    X(STORAGE_ACTUATOR_SIGNATURE, "localStorageActuatorZIP.sig")

PEVRA_CONFIG_PACKAGE_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
