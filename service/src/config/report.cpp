#include "config/report.h"

#include "dataservice/pevrametadatainterface.h"
#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"

// Every entry of the report writer names this one location.
#define REPORT_LOG(level, message)                                                                              \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/report", __LINE__, \
                 (message), CLogger::NoAudit)

CReport::CReport(CPEVRAMetadataInterface *metadataInterface, const QString &fileName, bool toFile)
    : m_metadataInterface(metadataInterface)
{
    if (!toFile)
        return;
    m_file.reset(new QFile(CSystemPath::resolve(fileName)));
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        REPORT_LOG(CLogger::Error, QStringLiteral("Failed to open %1 for writing").arg(fileName));
}

CReport::~CReport()
{
    if (m_file && m_file->isOpen())
        m_file->close();
}

void CReport::generateReport(bool)
{
    if (m_metadataInterface->isZolQueuedUpdateMode()) {
        REPORT_LOG(CLogger::Info, QStringLiteral("Kavalor Mode : Fetch Zol task queue directly"));
        return;
    }
}
