#pragma once
#include "hintent/hintent.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class CPEVRAMetadataInterface;

// The update manager's progress watcher, the program's one worker thread.
// It lives for one manager run: the run lists the execution-details files
// that exist beforehand, builds the watcher with that list, starts it before
// the manager and, once the manager has ended, calls stop, pauses and waits
// for it before destroying it.
//
// Every 10 seconds (through the clock seam) it looks for the newest
// execution-details file not in the list; once it has one, it reads it
// whenever its modification time has moved on (or, where the time stayed in
// the second last seen, as whole-second file times do, its bytes changed),
// and turns the node and baseline status codes it finds into granular
// status, written only through CPEVRAMetadataInterface::setAdditionalMessageIDs.
// It never changes the run.
//
// It runs no event loop: only the stop flag ends run(), within one sleep and
// one final read. The owner's thread uses the metadata interface again only
// after the watcher has finished.
class CTrelmGranularUpdate : public QThread
{
    Q_OBJECT

public:
    // existingFiles: names (without directory) of the execution-details
    // files there before the run. The metadata interface is not owned and
    // outlives the watcher.
    CTrelmGranularUpdate(const QStringList &existingFiles, CPEVRAMetadataInterface *metadataInterface);
    // Waits for run() to return if it is still running (the owner waits
    // first; this only keeps a running thread from being destroyed).
    ~CTrelmGranularUpdate() override;
    CTrelmGranularUpdate(const CTrelmGranularUpdate &) = delete;
    CTrelmGranularUpdate &operator=(const CTrelmGranularUpdate &) = delete;

    // Sets the stop flag and returns at once; the sleep under way is not cut
    // short.
    void stop();
    // The system path of the newest execution-details file, or empty.
    QString getLatestExecutionDetailsFile();
    // Reads the followed file's content (as read from it) and writes what
    // is new in it.
    void readExecutionDetailsFile(const QByteArray &content);
    // True when the record's node status was new (written, or rewritten
    // from a completed deployment to the same arguments).
    bool updateNodeStatus(const HSharedPtr &record);
    // True when the record's baseline status was new and written.
    bool updateBaselineStatus(const HSharedPtr &record);

protected:
    void run() override;

private:
    // What run() last saw of the followed file: the latest modification
    // time read and the bytes of the last read.
    struct Seen
    {
        QDateTime modified;
        QByteArray bytes;
    };
    // Reads the followed file when it exists and was modified after
    // seen.modified, which then moves on to that time; or when its time is
    // in the same second and its bytes are not those last read.
    void readWhenModified(Seen &seen);
    // The one write of granular status, held against the adapter's other
    // users for its whole sequence.
    void writeGranularStatus(const QString &messageId, const QString &messageArgs, bool splitArgs);

    QString m_filepath;
    std::atomic<bool> m_stop;
    QString m_baselinestatuscode;
    QString m_nodestatuscode;
    QString m_nodestatusargs;
    const QStringList m_existingfiles;
    CPEVRAMetadataInterface *m_metadatainterface;
};
