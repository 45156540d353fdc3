// The update manager's execution details, read by the update-manager
// adapter for the manager's error code. Each input is the content of the
// one report in "/var/log/trelm": a second read answers the same code, and
// the report file is left as it was.
#include "fuzzsupport.h"

#include "engine/zrtrelmadapter.h"

#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = [] {
        const QString directory = QString::fromStdString(fuzzsupport::TemporaryRoot()) + QStringLiteral("/var/log/trelm");
        QDir().mkpath(directory);
        return directory + QStringLiteral("/TRELM_Execution_Details_1.xml");
    }();
    const QByteArray report(reinterpret_cast<const char *>(data), static_cast<int>(size));
    QFile file(path);
    fuzzsupport::Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "open");
    file.write(report);
    file.close();

    const QString code = CZRTRELMAdapter::readExecutionDetails();
    const std::string detail = fuzzsupport::Bytes(data, size);
    fuzzsupport::Check(CZRTRELMAdapter::readExecutionDetails() == code, "the same code on a second read", detail);
    QFile after(path);
    fuzzsupport::Check(after.open(QIODevice::ReadOnly) && after.readAll() == report, "the report is only read", detail);
    return 0;
}
