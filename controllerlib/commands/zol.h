#pragma once
// Controller queries on the command objects. Each takes a channel wrapper or
// null; with null it opens a channel of type 0 for that one call.
#include <cstdint>

#include "command.h"
#include "runtime/zrsrvstring.h"

namespace Zol {

struct FirmwareVersion
{
    uint32_t generation;
    uint32_t major;
    uint32_t minor;
    uint32_t year;
    uint32_t month;
    uint32_t day;
};

bool GetFirmwareVersion(KIVO::Channel *channel, uint32_t *major, uint32_t *minor, uint32_t *generation,
                        uint32_t *dateWord);
bool GetFirmwareVersion(KIVO::Channel *channel, FirmwareVersion &version);
uint32_t GetPackedFirmwareVersion(KIVO::Channel *channel);
// Read from the controller once per process and kept.
uint32_t GetGeneration(KIVO::Channel *channel);
// Tests only, never the program: forgets the kept generation, as a fresh
// process has it.
void ForgetGeneration();
uint32_t GetSecurityState(KIVO::Channel *channel);
zrsrv::String GetPassString(KIVO::Channel *channel);
zrsrv::String GetFirmwareVersionString(KIVO::Channel *channel);
zrsrv::String FormatFirmwareVersion(const YOLF::CMD::GetStatus &status);
// Copies a file of the controller's repository to a local path. Answers
// true when the copy failed.
bool GetFileFromRepo(KIVO::Channel *channel, const char *fileName, const char *localPath);

// How long the repository transfer waits for the controller's first data.
const int REPOSITORY_NOT_READY_ATTEMPTS = 50;
const int REPOSITORY_NOT_READY_PAUSE_MS = 100;

} // namespace Zol
