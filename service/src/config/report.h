#pragma once
#include <QFile>
#include <QString>

#include <memory>

class CPEVRAMetadataInterface;

// The status and inventory report of the STATUS command, written to the
// console or to a file.
//
// In the controller's queued-update mode the report holds no inventory
// section: the managed-mode STATUS prints the controller's task queue
// instead. The status section and the inventory of the local records are
// not written yet; generateReport only says which road the report takes.
class CReport
{
public:
    // With toFile false nothing is opened and the report goes to the
    // console; with it set, fileName is opened for writing (an absolute
    // path behind the root prefix) and a failure to open it is logged.
    CReport(CPEVRAMetadataInterface *metadataInterface, const QString &fileName, bool toFile);
    ~CReport();
    CReport(const CReport &) = delete;
    CReport &operator=(const CReport &) = delete;

    // statusReportFlag is handed on to the building of the status section.
    void generateReport(bool statusReportFlag);

    bool isFileOpen() const { return m_file && m_file->isOpen(); }

private:
    CPEVRAMetadataInterface *m_metadataInterface;
    std::unique_ptr<QFile> m_file;
};
