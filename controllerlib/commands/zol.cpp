#include "zol.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "wirebytes.h"
#include "runtime/clock.h"
#include "runtime/debuglog.h"
#include "runtime/systempath.h"

namespace Zol {

namespace {

typedef YOLF::CMD::GetStatus StatusCommand;

// Generation of the controller, 0 until read; every controller call of the
// program runs on the main thread, the atomic only keeps it well defined.
std::atomic<uint32_t> g_generationCache(0);

// Everything the status queries read lies before this.
const size_t STATUS_FIELDS_END = StatusCommand::SECURITY_OFFSET + 1;
const uint32_t LAST_LEGACY_GENERATION = 4;
const uint32_t LEGACY_SECURITY_STATE = 3;

// Runs `function` on the given wrapper, or on a channel of type 0 opened
// for this one call.
template <typename Result, typename Function> Result OnChannel(KIVO::Channel *channel, Function function)
{
    if (channel)
        return function(channel);
    KivoInitialize(0);
    Result result;
    {
        KIVO::Channel own(0);
        result = function(&own);
        own.Close();
    }
    KivoTerminate();
    return result;
}

// Executes a status command on the wrapper; reports a failure under the
// caller's name.
bool RunStatus(KIVO::Channel *channel, StatusCommand &status, const char *function)
{
    if (status.Execute(channel, 0) && status.RequireReply(STATUS_FIELDS_END))
        return true;
    YOLF::ReportFailure(function, status);
    return false;
}

// Runs a status command on the given or an own channel; the reply stays in
// `status` for the caller to read.
bool QueryStatus(KIVO::Channel *channel, StatusCommand &status, const char *function)
{
    return OnChannel<bool>(channel, [&](KIVO::Channel *wrapper) { return RunStatus(wrapper, status, function); });
}

} // namespace

bool GetFirmwareVersion(KIVO::Channel *channel, uint32_t *major, uint32_t *minor, uint32_t *generation,
                        uint32_t *dateWord)
{
    DebugTrace trace("GetFirmwareVersion");
    StatusCommand status(nullptr);
    if (!QueryStatus(channel, status, "Zol::GetFirmwareVersion"))
        return false;
    const uint8_t *reply = status.response;
    uint32_t expected = 0;
    g_generationCache.compare_exchange_strong(expected, reply[StatusCommand::GENERATION_OFFSET]);
    if (major)
        *major = reply[StatusCommand::MAJOR_OFFSET];
    if (minor)
        *minor = reply[StatusCommand::MINOR_OFFSET];
    if (generation)
        *generation = reply[StatusCommand::GENERATION_OFFSET];
    if (dateWord)
        *dateWord = YOLF::Wire::GetU32(reply, StatusCommand::DATE_OFFSET);
    return true;
}

bool GetFirmwareVersion(KIVO::Channel *channel, FirmwareVersion &version)
{
    DebugTrace trace("GetFirmwareVersion");
    StatusCommand status(nullptr);
    if (!QueryStatus(channel, status, "Zol::GetFirmwareVersion"))
        return false;
    const uint8_t *reply = status.response;
    const uint16_t date = YOLF::Wire::GetU16(reply, StatusCommand::DATE_OFFSET + 2);
    version.generation = reply[StatusCommand::GENERATION_OFFSET];
    version.major = reply[StatusCommand::MAJOR_OFFSET];
    version.minor = reply[StatusCommand::MINOR_OFFSET];
    version.year = ((date >> 10) & 0x3F) + 1990;
    version.month = (date >> 6) & 0x0F;
    version.day = (date >> 1) & 0x1F;
    return true;
}

uint32_t GetPackedFirmwareVersion(KIVO::Channel *channel)
{
    DebugTrace trace("GetPackedFirmwareVersion");
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t generation = 0;
    if (!GetFirmwareVersion(channel, &major, &minor, &generation, nullptr))
        return 0;
    return generation << 24 | major << 16 | minor << 8;
}

uint32_t GetGeneration(KIVO::Channel *channel)
{
    DebugTrace trace("GetGeneration");
    if (g_generationCache != 0)
        return g_generationCache;
    uint32_t generation = 0;
    if (!GetFirmwareVersion(channel, nullptr, nullptr, &generation, nullptr))
        return 0;
    return g_generationCache;
}

void ForgetGeneration() { g_generationCache = 0; }

uint32_t GetSecurityState(KIVO::Channel *channel)
{
    DebugTrace trace("GetSecurityState");
    StatusCommand status(nullptr);
    if (!QueryStatus(channel, status, "Zol::GetSecurityState"))
        return 0;
    if (status.response[StatusCommand::GENERATION_OFFSET] <= LAST_LEGACY_GENERATION)
        return LEGACY_SECURITY_STATE;
    return status.response[StatusCommand::SECURITY_OFFSET];
}

zrsrv::String FormatFirmwareVersion(const YOLF::CMD::GetStatus &status)
{
    const uint8_t *reply = status.response;
    char suffix[32] = "";
    if (YOLF::Wire::GetU32(reply, StatusCommand::DATE_OFFSET) != 0) {
        const uint8_t low = reply[StatusCommand::DATE_OFFSET + 2];
        const uint8_t high = reply[StatusCommand::DATE_OFFSET + 3];
        const int day = (low >> 1) & 0x1F;
        const int month = ((high & 3) << 2) | (low >> 6);
        const int year = (high >> 2) + 1990;
        std::snprintf(suffix, sizeof(suffix), " (%02d/%02d/%04d)", month, day, year);
    }
    return zrsrv::String("Zol %d version %d.%02d%s", reply[StatusCommand::GENERATION_OFFSET],
                         reply[StatusCommand::MAJOR_OFFSET], reply[StatusCommand::MINOR_OFFSET], suffix);
}

zrsrv::String GetFirmwareVersionString(KIVO::Channel *channel)
{
    DebugTrace trace("GetFirmwareVersionString");
    StatusCommand status(nullptr);
    if (!QueryStatus(channel, status, "Zol::GetFirmwareVersionString"))
        return zrsrv::String();
    return FormatFirmwareVersion(status);
}

zrsrv::String GetPassString(KIVO::Channel *channel)
{
    DebugTrace trace("GetPassString");
    return OnChannel<zrsrv::String>(channel, [&](KIVO::Channel *wrapper) {
        typedef YOLF::CMD::LegacyFlash Flash;
        Flash flash(nullptr);
        YOLF::Wire::PutU32(flash.request, Flash::SUBFUNCTION_OFFSET, Flash::GET_PASS_STRING);
        if (!flash.Execute(wrapper, 0) || !flash.RequireReply(Flash::PASS_STRING_OFFSET)) {
            YOLF::ReportFailure("Zol::GetPassString", flash);
            return zrsrv::String();
        }
        // A text without its NUL ends with the reply.
        const size_t room = flash.ReplyLength() - Flash::PASS_STRING_OFFSET;
        const size_t length = YOLF::Wire::TextLength(flash.response, Flash::PASS_STRING_OFFSET, room);
        zrsrv::String text;
        text.Assign(flash.response + Flash::PASS_STRING_OFFSET, length);
        return text;
    });
}

namespace {

typedef YOLF::CMD::GetOEM RepoCommand;

void FillRepoRequest(RepoCommand &command, uint32_t offset, const char *fileName)
{
    RepoCommand::ClearRequest(command.request);
    YOLF::Wire::PutU32(command.request, RepoCommand::SUBFUNCTION_OFFSET, RepoCommand::REPOSITORY_TRANSFER);
    YOLF::Wire::PutU32(command.request, RepoCommand::FILE_OFFSET_OFFSET, offset);
    YOLF::Wire::PutText(command.request, RepoCommand::NAME_OFFSET, RepoCommand::NAME_SIZE, fileName);
}

// One chunk of the transfer: true with its byte count when the reply is
// sound.
bool FetchChunk(KIVO::Channel *channel, RepoCommand &command, uint32_t offset, const char *fileName, uint32_t &count)
{
    FillRepoRequest(command, offset, fileName);
    if (!command.Execute(channel, 0) || !command.RequireReply(RepoCommand::COUNT_OFFSET + 4))
        return false;
    count = YOLF::Wire::GetU32(command.response, RepoCommand::COUNT_OFFSET);
    if (count > RepoCommand::CHUNK_SIZE || count > UINT32_MAX - offset) {
        command.RejectReply();
        return false;
    }
    return command.RequireReply(RepoCommand::DATA_OFFSET + count);
}

bool CopyFromRepo(KIVO::Channel *channel, const char *fileName, const char *localPath)
{
    RepoCommand command(nullptr);
    const char *name = fileName ? fileName : "";
    // A longer name would be cut to another file's name.
    if (std::strlen(name) >= RepoCommand::NAME_SIZE) {
        if (IsDebugLevelEnabled(2))
            DebugPrint("Zol::GetFileFromRepo: File name too long\n");
        return true;
    }
    FILE *file = nullptr;
    uint32_t total = 0;
    int emptyAnswers = 0;
    bool copied = false;
    for (;;) {
        uint32_t count = 0;
        if (!FetchChunk(channel, command, total, name, count))
            break;
        if (!file) {
            const std::string path = zrsrv::SystemPath(localPath ? localPath : "");
            file = std::fopen(path.c_str(), "wb");
            if (!file)
                break;
        }
        if (count && std::fwrite(command.response + RepoCommand::DATA_OFFSET, 1, count, file) != count)
            break;
        total += count;
        if (total == 0) {
            // The controller has not delivered data yet; it gets a bounded
            // time to start.
            if (++emptyAnswers >= REPOSITORY_NOT_READY_ATTEMPTS)
                break;
            zrsrv::Clock::SleepMs(REPOSITORY_NOT_READY_PAUSE_MS);
            continue;
        }
        if (count == RepoCommand::CHUNK_SIZE)
            continue;
        copied = true;
        break;
    }
    if (copied)
        return std::fclose(file) != 0;

    YOLF::ReportFailure("Zol::GetFileFromRepo", command);
    FillRepoRequest(command, 0, "");
    if (!command.Execute(channel, 0) && IsDebugLevelEnabled(2))
        DebugPrint("Zol::GetFileFromRepo: Reseting the file transfer request failed\n");
    if (file)
        std::fclose(file);
    return true;
}

} // namespace

bool GetFileFromRepo(KIVO::Channel *channel, const char *fileName, const char *localPath)
{
    DebugTrace trace("GetFileFromRepo");
    return OnChannel<bool>(channel,
                           [&](KIVO::Channel *wrapper) { return CopyFromRepo(wrapper, fileName, localPath); });
}

} // namespace Zol
