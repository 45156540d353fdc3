// The BLOB-store command lines, component downloads from the controller's
// file repository, and two controller facts: the firmware version and
// whether the server reports a TPM.
#include "zol/redfishlib.h"

#include "zol/redfishliblog.h"

#include "blob/blob.h"
#include "channel/kivo.h"
#include "commands/zol.h"
#include "constants/controllerops.h"
#include "http/httpbodysink.h"
#include "platform/processsignals.h"
#include "platform/systempath.h"
#include "runtime/bytebuffer.h"
#include "smbios/smbios.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const QString kList = QStringLiteral("--list --namespace ");
const QString kDelete = QStringLiteral("--delete --key ");
const QString kRead = QStringLiteral("--read --key ");
const QString kWrite = QStringLiteral("--write --key ");
constexpr uint32_t kCommandExchangeFailed = 65535;
constexpr uint32_t kBadArguments = 2;

bool holds(const QString &text, const QString &part) { return text.contains(part, Qt::CaseInsensitive); }

// The store's failures of a list or a delete, logged alike.
void logStoreFailure(uint32_t status, const QString &nameSpace)
{
    if (status == kBadArguments) {
        REDFISH_LIB_ERROR(QStringLiteral("Invalid namespace: %1").arg(nameSpace));
    } else if (status == kCommandExchangeFailed) {
        REDFISH_LIB_ERROR(QStringLiteral("YOLF error during BLOB operation"));
    } else {
        REDFISH_LIB_ERROR(QStringLiteral("Can't list namespace: %1").arg(nameSpace));
        REDFISH_LIB_ERROR(QStringLiteral("BLOB Store error code = %1").arg(status));
    }
}

// The destination of a component download: created (or truncated) once
// the repository answers with success, written piece by piece as the body
// arrives, and removed again when the download does not end whole, so that
// the file holds the whole component or is not there. A refusal creates
// nothing. A stop signal ends the download early, and the file goes with it.
class ComponentFile : public zrsrv::HttpBodySink
{
public:
    explicit ComponentFile(const QString &path) : m_file(path) {}
    // A download that did not finish leaves nothing behind, whatever ended it.
    ~ComponentFile() override
    {
        if (!m_finished)
            discard();
    }
    ComponentFile(const ComponentFile &) = delete;
    ComponentFile &operator=(const ComponentFile &) = delete;

    bool Accept(const zrsrv::HttpResponse &response) override
    {
        if (response.status < 200 || response.status > 299)
            return false;
        m_accepted = true;
        // A file that cannot be made fails the first piece, or the end.
        m_opened = m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        m_failed = !m_opened;
        if (m_failed)
            noteError();
        return true;
    }
    // Written to the descriptor itself: a file system that fills up takes
    // the first part of a piece and refuses the rest, and only the system
    // call's own error says why (the file's error string would not).
    bool Write(const char *bytes, size_t length) override
    {
        while (!m_failed && length > 0) {
            const ssize_t done = ::write(m_file.handle(), bytes, length);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) {
                m_failed = true;
                m_error = QString::fromLocal8Bit(std::strerror(done < 0 ? errno : EIO));
                break;
            }
            bytes += done;
            length -= static_cast<size_t>(done);
            m_written += done;
        }
        return !m_failed;
    }
    bool Stopped() override
    {
        m_stopped = m_stopped || CProcessSignals::stopSignalled();
        return m_stopped;
    }
    bool accepted() const { return m_accepted; }
    // The file was to take the body and could not.
    bool failed() const { return m_accepted && m_failed; }
    // A stop signal ended the download.
    bool stopped() const { return m_stopped; }
    // Closes the file: true when it holds every byte.
    bool finish()
    {
        if (!m_opened || m_failed || m_stopped)
            return false;
        if (!m_file.flush()) {
            m_failed = true;
            noteError();
            return false;
        }
        m_file.close();
        m_finished = m_file.error() == QFileDevice::NoError;
        if (!m_finished) {
            m_failed = true;
            noteError();
        }
        return m_finished;
    }
    QString path() const { return m_file.fileName(); }
    qint64 written() const { return m_written; }
    // The system's words for what made the file fail (strerror's).
    QString error() const { return m_error; }

private:
    // Removes the file this download made or truncated.
    void discard()
    {
        if (!m_opened)
            return;
        m_file.close();
        m_file.remove();
        m_opened = false;
    }

    void noteError()
    {
        if (m_error.isEmpty())
            m_error = m_file.errorString();
    }

    QFile m_file;
    QString m_error;
    qint64 m_written = 0;
    bool m_stopped = false;
    bool m_accepted = false;
    bool m_opened = false;
    bool m_failed = false;
    bool m_finished = false;
};

} // namespace

bool CRedfishLib::parseBlobArguments(const QString &commandLine, QString &nameSpace, QString &key, QString &file)
{
    nameSpace.clear();
    key.clear();
    file.clear();
    const QStringList pieces = commandLine.split(QLatin1Char(' '));
    const int count = pieces.size();
    for (int i = 0; i < count;) {
        if (holds(pieces[i], QStringLiteral("-key")) && i + 1 < count) {
            ++i;
            key = pieces[i];
        }
        if (holds(pieces[i], QStringLiteral("-namespace")) && i + 1 < count) {
            ++i;
            nameSpace = pieces[i];
        }
        if (holds(pieces[i], QStringLiteral("-f")) && i + 1 < count) {
            file = pieces[i + 1];
            i += 2;
        } else {
            ++i;
        }
    }
    if (nameSpace.isEmpty())
        return false;
    return holds(commandLine, kList) || (!key.isEmpty() && holds(commandLine, kDelete)) ||
           (!key.isEmpty() && !file.isEmpty());
}

int CRedfishLib::executeBlobCommand(const QString &commandLine, QByteArray &output)
{
    KivoInitialize(nullptr);
    int result = 1;
    {
        KIVO::Channel channel;
        if (channel.Create(0) != 0) {
            REDFISH_LIB_ERROR(QStringLiteral("Can't create channel for."));
        } else if (KivoPing(channel.hChannel) != 0) {
            REDFISH_LIB_ERROR(QStringLiteral("Can't communicate with Zol."));
        } else if (holds(commandLine, kList)) {
            result = blobList(&channel, commandLine, output);
        } else if (holds(commandLine, kDelete)) {
            result = blobDelete(&channel, commandLine);
        } else if (holds(commandLine, kRead)) {
            result = blobRead(&channel, commandLine);
        } else if (holds(commandLine, kWrite)) {
            result = blobWrite(&channel, commandLine);
        } else {
            REDFISH_LIB_ERROR(QStringLiteral("%1 is not a valid Blob operation, could not perform.").arg(commandLine));
        }
        channel.Close();
    }
    KivoTerminate();
    return result;
}

int CRedfishLib::blobList(KIVO::Channel *channel, const QString &commandLine, QByteArray &output)
{
    QString nameSpace, key, file;
    if (!parseBlobArguments(commandLine, nameSpace, key, file))
        return 1;
    std::vector<zrsrv::String> names;
    const uint32_t status = Zol::BLOB::List(channel, nameSpace.toUtf8().constData(), names);
    if (status != 0) {
        logStoreFailure(status, nameSpace);
        return 1;
    }
    for (const zrsrv::String &name : names) {
        output.append(name.GetText(), static_cast<int>(name.GetLength()));
        output.append('\n');
    }
    return 0;
}

int CRedfishLib::blobDelete(KIVO::Channel *channel, const QString &commandLine)
{
    QString nameSpace, key, file;
    if (!parseBlobArguments(commandLine, nameSpace, key, file))
        return 1;
    const uint32_t status =
        Zol::BLOB::Delete(channel, nameSpace.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    if (status != 0) {
        logStoreFailure(status, nameSpace);
        return 1;
    }
    REDFISH_LIB_INFO(QStringLiteral("Name %1 deleted from %2").arg(key, nameSpace));
    return 0;
}

int CRedfishLib::blobRead(KIVO::Channel *channel, const QString &commandLine)
{
    QString nameSpace, key, file;
    if (!parseBlobArguments(commandLine, nameSpace, key, file) || file.isEmpty()) {
        REDFISH_LIB_ERROR(QStringLiteral("Cannot read from the blob, one of the argument value is empty"));
        return 1;
    }
    zrsrv::ByteBuffer value;
    const uint32_t status =
        Zol::BLOB::Read(channel, nameSpace.toUtf8().constData(), key.toUtf8().constData(), value, nullptr, nullptr);
    if (status != 0) {
        REDFISH_LIB_ERROR(QStringLiteral("BLOB Read failed for %1, error code = %2").arg(key).arg(status));
        return 1;
    }
    QFile target(CSystemPath::resolve(file));
    const qint64 length = static_cast<qint64>(value.GetLength());
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        target.write(reinterpret_cast<const char *>(value.GetData()), length) != length) {
        REDFISH_LIB_ERROR(QStringLiteral("Unable to write to file"));
        return 1;
    }
    return 0;
}

int CRedfishLib::blobWrite(KIVO::Channel *channel, const QString &commandLine)
{
    QString nameSpace, key, file;
    if (!parseBlobArguments(commandLine, nameSpace, key, file))
        return 1;
    // Callers take 0 for "the file's content is stored": a file that cannot
    // be read is a failure, and no key is made for it.
    QFile source(CSystemPath::resolve(file));
    QByteArray content;
    if (source.open(QIODevice::ReadOnly))
        content = source.readAll();
    if (!source.isOpen() || source.error() != QFileDevice::NoError) {
        REDFISH_LIB_ERROR(QStringLiteral("Could not open the file %1").arg(file));
        return 1;
    }
    const QByteArray space = nameSpace.toUtf8();
    const QByteArray name = key.toUtf8();
    uint32_t status = Zol::BLOB::Create(channel, space.constData(), name.constData(), nullptr, nullptr);
    if (status != 0) {
        REDFISH_LIB_ERROR(QStringLiteral("BLOB Create failed for %1, error code = %2").arg(key).arg(status));
        return 1;
    }
    status = Zol::BLOB::Write(channel, space.constData(), name.constData(), content.constData(),
                              static_cast<uint64_t>(content.size()), nullptr, nullptr);
    if (status != 0) {
        REDFISH_LIB_ERROR(QStringLiteral("BLOB Write failed for %1, error code = %2").arg(key).arg(status));
        return 1;
    }
    return 0;
}

int CRedfishLib::downloadComponent(const QString &componentName, const QString &destinationPath)
{
    m_response.Reset();
    REDFISH_LIB_INFO(QStringLiteral("Component to be downloaded is %1 and destLocation is %2")
                         .arg(componentName, destinationPath));
    const QString link = QStringLiteral("/fwrepo/") + componentName;
    const QByteArray path = link.toUtf8();
    // A component is far larger than any JSON answer (packages of several
    // GiB exist): its body goes to the file as it arrives, never whole into
    // memory, and no cap of the client's holds it.
    ComponentFile file(CSystemPath::resolve(destinationPath));
    const int result = m_client.Transaction("GET", path.constData(), nullptr, nullptr, 0, &m_response, 0, &file);
    if (result != 0 && !file.failed()) {
        REDFISH_LIB_ERROR(QStringLiteral("Error value from Transaction is : %1 and error name is: %2 on the link: %3")
                              .arg(result)
                              .arg(errorText(result), link));
        if (file.stopped())
            REDFISH_LIB_ERROR(QStringLiteral("The download of %1 was stopped by a stop signal; the part of it "
                                             "downloaded is removed")
                                  .arg(componentName));
        logTransactionFailure(CLogger::RunAudit);
        REDFISH_LIB_ERROR(QStringLiteral("Error while downloading component %1 from repository").arg(componentName));
        return 1;
    }
    // Through the BLOB store the body comes in the answer; once in the file
    // its bytes are not kept until the next request.
    if (result == 0 && !file.accepted() && file.Accept(m_response))
        file.Write(m_response.body.GetText(), m_response.body.GetLength());
    m_response.body.Reserve(0);
    // Callers take 0 for "the file now holds the component".
    if (result != 0 || !file.finish()) {
        REDFISH_LIB_ERROR(QStringLiteral("Unable to write to file"));
        // The repository's answer was good so far: the file is what failed,
        // and the log says which and why.
        REDFISH_LIB_ERROR(QStringLiteral("Unable to write the component %1 to the file %2 after %3 bytes: %4")
                              .arg(componentName, CSystemPath::systemPathOf(file.path()))
                              .arg(file.written())
                              .arg(file.error().isEmpty() ? QStringLiteral("unknown error") : file.error()));
        REDFISH_LIB_ERROR(QStringLiteral("Error while downloading component %1 from repository").arg(componentName));
        return 1;
    }
    return 0;
}

int CRedfishLib::downloadComponentOverChannel(const QString &componentName, const QString &destinationPath)
{
    REDFISH_LIB_INFO(QStringLiteral("Component to be downloaded is %1 and destLocation is %2")
                         .arg(componentName, destinationPath));
    const QByteArray name = componentName.toUtf8();
    const QByteArray destination = destinationPath.toLocal8Bit();
    if (Zol::GetFileFromRepo(nullptr, name.constData(), destination.constData())) {
        REDFISH_LIB_ERROR(QStringLiteral("Error while downloading component %1 from repository").arg(componentName));
        return 1;
    }
    return 0;
}

int CRedfishLib::getZolFirmwareVersion(int &generation, float &version)
{
    return getZolFirmwareVersion(generation, version, m_channel.get());
}

int CRedfishLib::getZolFirmwareVersion(int &generation, float &version, KIVO::Channel *channel)
{
    const zrsrv::String raw = Zol::GetFirmwareVersionString(channel);
    const QString text = QString::fromUtf8(raw.GetText(), static_cast<int>(raw.GetLength()));
    if (text.isEmpty())
        return 1;
    return parseZolFirmwareVersion(text, generation, version);
}

int CRedfishLib::parseZolFirmwareVersion(const QString &text, int &generation, float &version)
{
    const QRegularExpressionMatch match = QRegularExpression(CONTROLLER_VERSION_REGEX).match(text);
    if (!match.hasMatch()) {
        REDFISH_LIB_WARN(QStringLiteral("Unable to get firmwareversion"));
        return 1;
    }
    generation = match.captured(1).toInt();
    version = match.captured(2).toFloat();
    return 0;
}

bool CRedfishLib::isTPMAbsent() { return !IsTPMPresent(); }
