/*
 * Applies PEVRA_DEFINE_TEXT_CONSTANT to each name and text pair of one list, so adding a constant
 * takes one new X entry, with a backslash on every line but the last.
 */
#pragma once
#include "constants/constantfamily.h"

#define PEVRA_HOST_CONSTANTS(X) \
    X(VIRTUAL_MEDIA_MOUNT_DIRECTORY, "/media/zrpevravmediaiso") \
    X(INSTALLATION_GUID, "1b4e28ba-2fa1-11d2-883f-0016d3cca427") \
    X(PASSWORD_PROMPT, "Password: ") \
    X(RANDOM_SOURCE_PATH, "/dev/urandom") \
    X(ON_DEMAND_LOCK_FILE, "ondemand.lock") \
    X(SERVICE_LOCK_FILE, "service.lock") \
    X(NEW_GENERATION_PCI_PATTERN_SETTING, "PEVRA_ZOL_PCI_PATTERN") \
    X(NEW_GENERATION_PCI_PATTERN, "1f7e:0a0[34]")

PEVRA_HOST_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
