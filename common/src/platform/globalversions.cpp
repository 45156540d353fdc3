/*
 * Compares program versions as numbers, tells the TRELM naming generation from staged file names,
 * builds event message ids and keeps process-wide switches. Version texts pass through
 * parseVersion before they are compared, so two texts that differ only in the suffix after the
 * third field count as the same. The switches are atomics shared by the threads, and a getter
 * called before its setter answers with the starting value. getMessageIdForEvent reads one of
 * them, so the generation has to be set before ids are built.
 */
#include "platform/global.h"

#include "constants/messagecode.h"
#include "logger/log.h"
#include "platform/directoryhandle.h"
#include "platform/namefilters.h"
#include "platform/systempath.h"
#include "platform/versionconstants.h"

#include <atomic>

namespace {

// The comparison in readTRELMVersion is strict: build 799 still counts as previous naming, 800
// does not.
constexpr int LAST_PREVIOUS_NAMING_BUILD = 799;

// Constant-initialised, so they hold their starting values before any
// static object of any unit is built: record prototypes read the
// new-generation flag while they are constructed.
std::atomic<bool> newGenerationFlag{true};
// Until this is set the process counts as a one-shot command, which makes CLockWait wait up to 60
// s instead of 30 and write to the console too.
std::atomic<bool> serviceModeFlag{false};
std::atomic<bool> esxi700HostFlag{false};
// Tells a stored "not newer" from no answer yet, which componentBuildNewer alone could not.
std::atomic<bool> componentBuildCompared{false};
std::atomic<bool> componentBuildNewer{false};

struct VersionNumbers
{
    int major;
    int minor;
    int submajor;

    bool operator==(const VersionNumbers &o) const
    {
        return major == o.major && minor == o.minor && submajor == o.submajor;
    }
    // The first differing field decides: 7.0.0 is greater than 6.9.9, since the lower fields count
    // only when the majors match.
    bool operator>(const VersionNumbers &o) const
    {
        if (major != o.major)
            return major > o.major;
        if (minor != o.minor)
            return minor > o.minor;
        return submajor > o.submajor;
    }
};

// "major.minor.submajor[-suffix]"; a missing or non-numeric field is 0, and
// fields after the third are ignored.
VersionNumbers parseVersion(const QString &text)
{
    const QStringList fields = text.split(QLatin1Char('.'));
    const auto field = [&fields](int index) {
        return index < fields.size() ? fields.at(index).toInt() : 0;
    };
    // Only the third field loses its suffix: "6.9.0-123" gives 6, 9, 0, while the "9-1" of "6.9-1"
    // is no number and gives 0.
    const QString third = fields.size() > 2 ? fields.at(2).section(QLatin1Char('-'), 0, 0) : QString();
    return VersionNumbers{field(0), field(1), third.toInt()};
}

const VersionNumbers &currentVersion()
{
    static const VersionNumbers version = parseVersion(PROGRAM_VERSION);
    return version;
}

} // namespace

bool CGlobal::isVersionNewerThanCurrent(const QString &version)
{
    const VersionNumbers numbers = parseVersion(version);
    PEVRA_LOG(CLogger::Info, QStringLiteral("major = %1 minor=%2 submajor=%3 ")
                                 .arg(numbers.major)
                                 .arg(numbers.minor)
                                 .arg(numbers.submajor));
    return numbers > currentVersion();
}

bool CGlobal::isVersionSameAsCurrent(const QString &version)
{
    return parseVersion(version) == currentVersion();
}

int CGlobal::readTRELMVersion(const QString &stagingDirectory, QStringList &buildNumbers)
{
    QStringList files;
    CDirectoryHandle directory;
    // A directory that does not open ends like one without matching files: an empty build list and
    // TRELMPreviousVersion.
    if (directory.open(CSystemPath::resolve(stagingDirectory), true)) {
        const CNameFilters filters(QStringList{TRELM_BUILD_FILE_PATTERN});
        const QList<CDirectoryHandle::Entry> entries = directory.entries();
        for (const CDirectoryHandle::Entry &entry : entries) {
            if (entry.kind == CDirectoryHandle::File && !CDirectoryHandle::isHidden(entry.name) && filters.matches(entry.name))
                files << entry.name;
        }
    }
    PEVRA_LOG(CLogger::Info, QStringLiteral("Staging directory: %1 and fileList is [%2]")
                                 .arg(stagingDirectory, files.join(QStringLiteral("||"))));
    PEVRA_LOG(CLogger::Info, QStringLiteral("Number of build files available are: %1 ").arg(files.size()));

    // The build number sits between "trelm" and the first "_"; the pattern
    // ignores case, this split does not, so "TRELM" names give nothing.
    QStringList collected;
    for (const QString &name : files) {
        // "trelm800_a" is cut to "trelm800", which splits into "" and "800"; the second piece is
        // kept as text.
        const QStringList pieces = name.section(QLatin1Char('_'), 0, 0).split(TRELM_BUILD_NAME_MARKER);
        if (pieces.size() >= 2)
            collected << pieces.at(1);
    }
    if (collected != buildNumbers)
        buildNumbers = collected;

    int result = TRELMPreviousVersion;
    for (const QString &value : collected) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Version value is: %1 ").arg(value));
        // One build above the limit settles the result whatever the other files say; a piece that
        // is no number reads as 0 and changes nothing.
        if (value.toInt() > LAST_PREVIOUS_NAMING_BUILD) {
            result = TRELMDebrandedVersion;
            break;
        }
    }
    PEVRA_LOG(CLogger::Info, QStringLiteral("RetCode from readTRELMVersion is: %1 ").arg(result));
    return result;
}

int CGlobal::getMessageIdForEvent(int code, QString &messageId)
{
    const QString registry = isNewGenerationController() ? NEW_GENERATION_REGISTRY_NAME : MESSAGE_REGISTRY_NAME;
    // Only the registry name is upper-cased; the version and the event name keep their case.
    messageId = registry.toUpper() + QLatin1Char('.') + PROGRAM_VERSION + QLatin1Char('.') + getAuditEventName(code);
    return 0;
}

bool CGlobal::isNewGenerationController()
{
    return newGenerationFlag;
}

void CGlobal::setNewGenerationController(bool on)
{
    newGenerationFlag = on;
}

bool CGlobal::isServiceMode()
{
    return serviceModeFlag;
}

void CGlobal::setServiceMode(bool on)
{
    serviceModeFlag = on;
}

bool CGlobal::isESXi700Host()
{
    return esxi700HostFlag;
}

void CGlobal::setESXi700Host(bool on)
{
    esxi700HostFlag = on;
}

bool CGlobal::componentBuildCache(bool &newer)
{
    // On false, newer stays as the caller had it and must not be taken for an answer.
    if (!componentBuildCompared)
        return false;
    newer = componentBuildNewer;
    return true;
}

void CGlobal::setComponentBuildCache(bool newer)
{
    // The answer is stored before the flag that announces it, so a reader seeing the first
    // announcement cannot pick up the starting value.
    componentBuildNewer = newer;
    componentBuildCompared = true;
}

void CGlobal::resetComponentBuildCache()
{
    // The flag is cleared first, so a reader that comes after it is told to compare again instead
    // of getting the cleared value.
    componentBuildCompared = false;
    componentBuildNewer = false;
}
