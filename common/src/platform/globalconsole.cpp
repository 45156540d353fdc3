#include "platform/global.h"

#include "logger/log.h"
#include "platform/hostconstants.h"

#include <QTextCodec>
#include <QTime>

#include <cerrno>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

const char ERASE_KEY = 127;
const char ERASE_ECHO[] = "\b \b";

// Standard input switched to byte-at-a-time reading without echo for as long
// as the object lives. The switch covers the whole line rather than each
// byte: bytes typed (or pasted) between two reads would otherwise reach a
// terminal that echoes again. Not a terminal: nothing to switch.
class UnechoedInput
{
public:
    UnechoedInput()
    {
        if (::tcgetattr(STDIN_FILENO, &m_saved) != 0)
            return;
        struct termios raw = m_saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        m_switched = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~UnechoedInput()
    {
        if (m_switched)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
    }
    UnechoedInput(const UnechoedInput &) = delete;
    UnechoedInput &operator=(const UnechoedInput &) = delete;

    // With line mode off the terminal no longer turns its end-of-file key
    // into the end of input, so the byte itself ends the line here.
    bool isEndOfFileKey(unsigned char byte) const
    {
        return m_switched && m_saved.c_cc[VEOF] != _POSIX_VDISABLE && byte == m_saved.c_cc[VEOF];
    }

private:
    struct termios m_saved;
    bool m_switched = false;
};

// One byte of standard input; false at the end of input or on a read error.
bool readByte(unsigned char &byte)
{
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

void writeToConsole(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

void CGlobal::printToConsole(const QString &message, bool lineEnd)
{
    QByteArray bytes = message.toUtf8();
    // The text ends at an embedded NUL, as it does for the C library.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    if (lineEnd)
        bytes += '\n';
    // Flushed, so the console shows each line in order with what child
    // processes and the password echo write.
    writeToConsole(bytes);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

void CGlobal::printToConsoleWithTime(const QString &message)
{
    printToConsole(QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")) + QStringLiteral("::") + message, true);
}

QString CGlobal::readHiddenInput(const QString &prompt, bool echo)
{
    QByteArray line;
    {
        const UnechoedInput input;
        printToConsole(prompt, true);
        unsigned char byte = 0;
        while (readByte(byte) && byte != '\n' && !input.isEndOfFileKey(byte)) {
            if (byte == ERASE_KEY) {
                if (!line.isEmpty()) {
                    line.chop(1);
                    if (echo)
                        writeToConsole(QByteArray(ERASE_ECHO));
                }
                continue;
            }
            line.append(static_cast<char>(byte));
            if (echo)
                writeToConsole(QByteArray(1, static_cast<char>(byte)));
        }
    }
    writeToConsole(QByteArray("\n"));
    const int nul = line.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? line : line.left(nul));
    line.fill('\0');
    return text;
}

QString CGlobal::readPassword(const QString &prompt)
{
    return readHiddenInput(prompt.isEmpty() ? PASSWORD_PROMPT : prompt, false).trimmed();
}

void CGlobal::logHexBytes(const QByteArray &bytes)
{
    QString text;
    for (const char byte : bytes)
        text += QStringLiteral("%1 ").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0'));
    PEVRA_LOG(CLogger::Info, text);
}
