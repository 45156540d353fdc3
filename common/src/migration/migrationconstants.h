#pragma once
#include "constants/constantfamily.h"

// What the data migration reads and writes: the one migrated record class,
// the database of versions below 2.7, the version directories beside the
// executable's directory and the installer's version file.
#define PEVRA_MIGRATION_CONSTANTS(X) \
    X(MIGRATED_RECORD_CLASS, "CPEVRAZolDetails") \
    X(RECORD_FILE_SUFFIX, ".json") \
    X(DATABASE_FILE_NAME, "pevra.pdb") \
    X(RECORD_VERSION_MEMBER, "pevraversionDB") \
    X(RECORD_KEY_MEMBER, "zolname") \
    X(RECORD_KEY_VALUE, "localzol") \
    X(VERSION_FILE_NAME, "pevraversion.txt") \
    X(VERSION_DIRECTORY_PATTERN, "\\d+_\\d+_\\d+_\\d+") \
    X(TABLE_NAME_SEPARATOR, "_h_") \
    X(LINK_TABLE_SUFFIX, "_polymorphic")

PEVRA_MIGRATION_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
