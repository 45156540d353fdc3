// The update manager's execution-details file, followed by the progress
// watcher while the manager runs. Each input is the file's content, read by
// a watcher on its own thread four times over (its clock seam moves the
// file's time on before each poll): whatever the content, the reads write
// at most two granular states, all within the first three reads, and a
// status written without split arguments carries none.
#include "fuzzsupport.h"

#include "dataservice/pevrametadatainterface.h"
#include "engine/trelmgranularupdate.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <vector>

namespace {

// Poll 1 chooses the file, polls 2 to 5 read it.
const int POLLS = 5;

struct Written
{
    QString messageId;
    QString messageArgs;
    bool splitArgs;
};

// Used by the watcher thread only, while the fuzzing thread waits for it.
class Recording : public CPEVRAMetadataInterface
{
public:
    Recording() : CPEVRAMetadataInterface(nullptr, nullptr, false) {}
    int setAdditionalMessageIDs(const QString &messageId, const QString &messageArgs, bool splitArgs) override
    {
        writes.push_back({messageId, messageArgs, splitArgs});
        return 0;
    }
    std::vector<Written> writes;
};

struct Poller
{
    QString path;
    Recording *recording = nullptr;
    CTrelmGranularUpdate *watcher = nullptr;
    int sleeps = 0;
    std::vector<size_t> writesBeforePoll;
};

Poller poller;

// Before each poll: note the writes so far, make the file newer, and ask
// for the stop once the last read is due (the final pass makes it).
void Sleep(qint64)
{
    poller.writesBeforePoll.push_back(poller.recording->writes.size());
    QFile file(poller.path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTime().addSecs(3600 + poller.sleeps), QFileDevice::FileModificationTime);
    if (++poller.sleeps == POLLS)
        poller.watcher->stop();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        const QString root = QString::fromStdString(fuzzsupport::TemporaryRoot());
        QDir().mkpath(root + QStringLiteral("/var/log/trelm"));
        poller.path = root + QStringLiteral("/var/log/trelm/TRELM_Execution_Details_fuzz.xml");
        CClock::setFunctions({}, &Sleep);
        return true;
    }();
    (void)ready;

    QFile file(poller.path);
    fuzzsupport::Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "open");
    file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    file.close();

    Recording recording;
    CTrelmGranularUpdate watcher({}, &recording);
    poller = Poller{poller.path, &recording, &watcher, 0, {}};
    watcher.start();
    fuzzsupport::Check(watcher.wait(60000), "the watcher ends after its stop");

    const size_t total = recording.writes.size();
    fuzzsupport::Check(poller.writesBeforePoll.size() == POLLS, "one sleep before each poll");
    fuzzsupport::Check(total <= 2, "at most two states from one content");
    fuzzsupport::Check(poller.writesBeforePoll[4] == total, "nothing new after the third read");
    for (const Written &w : recording.writes) {
        fuzzsupport::Check(w.splitArgs || w.messageArgs.isEmpty(), "arguments written only to be split",
                           fuzzsupport::Utf8(w.messageId));
    }
    return 0;
}
