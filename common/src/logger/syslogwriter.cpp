#include "logger/syslogwriter.h"

#include "platform/systempath.h"

#include <mutex>

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>
#include <cstring>

namespace {

std::mutex &writerMutex()
{
    static std::mutex m;
    return m;
}

CSyslogWriter::Writer &writerHook()
{
    static CSyslogWriter::Writer w;
    return w;
}

// Under a root prefix the host's syslog is off limits; a listener at the
// prefixed /dev/log (a test or the demo) may take the records instead.
void sendToPrefixedLog(int priority, const QByteArray &record)
{
    const std::string socketPath = CSystemPath::resolve(std::string("/dev/log"));
    sockaddr_un address{};
    if (socketPath.size() >= sizeof(address.sun_path))
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const QByteArray datagram = "<" + QByteArray::number(LOG_DAEMON | priority) + ">pevra["
        + QByteArray::number(static_cast<qlonglong>(::getpid())) + "]: " + record;
    ::sendto(fd, datagram.constData(), static_cast<size_t>(datagram.size()), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    ::close(fd);
}

} // namespace

void CSyslogWriter::write(int priority, const QByteArray &record)
{
    Writer hook;
    {
        std::lock_guard<std::mutex> lock(writerMutex());
        hook = writerHook();
    }
    if (hook) {
        hook(priority, record);
        return;
    }
    if (!CSystemPath::root().isEmpty()) {
        sendToPrefixedLog(priority, record);
        return;
    }
    ::syslog(priority, "%s", record.constData());
}

void CSyslogWriter::writeMultipleLines(int priority, const QByteArray &text)
{
    if (text.size() > MaxMessageLength) {
        write(LOG_ERR, QByteArray("MultipleLineSyslog received a message too large, max is ")
                           + QByteArray::number(MaxMessageLength) + " characters\n");
        return;
    }
    int start = 0;
    while (start < text.size()) {
        int end = text.indexOf('\n', start);
        end = (end < 0) ? text.size() : end + 1;
        write(priority, text.mid(start, end - start));
        start = end;
    }
}

void CSyslogWriter::close()
{
    ::closelog();
}

void CSyslogWriter::setWriter(Writer writer)
{
    std::lock_guard<std::mutex> lock(writerMutex());
    writerHook() = std::move(writer);
}
