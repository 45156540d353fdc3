#pragma once
// Another run of the program beside a test: a forked child that counts one
// member of a record file up, each time loading, changing and writing the
// record under the records' update lock as the program's own updates do.
// It waits for start(); finished() waits for it and tells whether every
// update was written.
#include "hintent/hintent.h"
#include "hintent/recordfileupdate.h"

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

class OtherRunUpdates
{
public:
    OtherRunUpdates(const QString &className, const QString &member, int count)
    {
        if (::pipe(m_go) != 0)
            return;
        m_pid = ::fork();
        if (m_pid != 0) {
            ::close(m_go[0]);
            m_go[0] = -1;
            return;
        }
        // Its own copy of the writing end goes, so that a test that ends
        // before start() ends the wait too.
        ::close(m_go[1]);
        char byte = 0;
        if (::read(m_go[0], &byte, 1) != 1)
            ::_exit(2);
        for (int i = 0; i < count; ++i) {
            const CRecordFileUpdate update;
            const HSharedPtr record = CHIntent::loadFromJsonFile(className);
            bool written = false;
            if (record && record->setInt(member, record->getInt(member) + 1))
                CHIntent::writeToJsonFile(record, className, &written);
            if (!written)
                ::_exit(1);
        }
        ::_exit(0);
    }
    ~OtherRunUpdates()
    {
        for (const int fd : m_go) {
            if (fd >= 0)
                ::close(fd);
        }
        if (m_pid > 0 && !m_reaped)
            ::waitpid(m_pid, nullptr, 0);
    }
    OtherRunUpdates(const OtherRunUpdates &) = delete;
    OtherRunUpdates &operator=(const OtherRunUpdates &) = delete;

    bool start() { return m_pid > 0 && ::write(m_go[1], "g", 1) == 1; }
    // Still updating (not yet ended).
    bool running()
    {
        if (m_reaped || m_pid <= 0)
            return false;
        m_reaped = ::waitpid(m_pid, &m_status, WNOHANG) == m_pid;
        return !m_reaped;
    }
    // Waits for its end: whether it wrote every update.
    bool finished()
    {
        if (!m_reaped && m_pid > 0)
            m_reaped = ::waitpid(m_pid, &m_status, 0) == m_pid;
        return m_reaped && WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
    }

private:
    int m_go[2] = {-1, -1};
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_reaped = false;
};

} // namespace testsupport
