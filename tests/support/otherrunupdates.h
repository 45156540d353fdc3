#pragma once
// Another run of the program beside a test: a forked child that counts one
// member of a record file up, each time loading, changing and writing the
// record under the records' update lock as the program's own updates do.
// It waits for start(), and after every tenth update it pauses until the
// test has taken its turn (paused(), then resume()): so the test's own
// updates fall between the other run's at least that often, however the
// machine schedules the two. finished() waits for it and tells whether
// every update was written.
#include "hintent/hintent.h"
#include "hintent/recordfileupdate.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

class OtherRunUpdates
{
public:
    static constexpr int kUpdatesPerTurn = 10;

    OtherRunUpdates(const QString &className, const QString &member, int count)
    {
        if (::pipe(m_go) != 0)
            return;
        if (::pipe(m_told) != 0) {
            ::close(m_go[0]);
            ::close(m_go[1]);
            m_go[0] = m_go[1] = -1;
            return;
        }
        m_pid = ::fork();
        if (m_pid != 0) {
            closeEnd(m_go[0]);
            closeEnd(m_told[1]);
            return;
        }
        // Its own copy of the test's ends goes, so that a test that ends
        // early ends its waits too.
        closeEnd(m_go[1]);
        closeEnd(m_told[0]);
        char byte = 0;
        if (::read(m_go[0], &byte, 1) != 1)
            ::_exit(2);
        for (int i = 1; i <= count; ++i) {
            {
                const CRecordFileUpdate update;
                const HSharedPtr record = CHIntent::loadFromJsonFile(className);
                bool written = false;
                if (record && record->setInt(member, record->getInt(member) + 1))
                    CHIntent::writeToJsonFile(record, className, &written);
                if (!written)
                    ::_exit(1);
            }
            if (i % kUpdatesPerTurn == 0 && i < count &&
                (::write(m_told[1], "p", 1) != 1 || ::read(m_go[0], &byte, 1) != 1))
                ::_exit(3);
        }
        ::_exit(0);
    }
    ~OtherRunUpdates()
    {
        for (int *end : {&m_go[0], &m_go[1], &m_told[0], &m_told[1]})
            closeEnd(*end);
        if (m_pid > 0 && !m_reaped)
            ::waitpid(m_pid, nullptr, 0);
    }
    OtherRunUpdates(const OtherRunUpdates &) = delete;
    OtherRunUpdates &operator=(const OtherRunUpdates &) = delete;

    bool start() { return m_pid > 0 && ::write(m_go[1], "g", 1) == 1; }
    // Whether it waits for the test's turn now (without waiting for that).
    bool paused()
    {
        pollfd told{m_told[0], POLLIN, 0};
        char byte = 0;
        if (::poll(&told, 1, 0) != 1 || ::read(m_told[0], &byte, 1) != 1)
            return false;
        ++m_turns;
        return true;
    }
    bool resume() { return ::write(m_go[1], "g", 1) == 1; }
    // The turns the test has taken between its updates.
    int turns() const { return m_turns; }
    // Not yet ended (paused counts as not ended).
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
    static void closeEnd(int &end)
    {
        if (end >= 0)
            ::close(end);
        end = -1;
    }

    int m_go[2] = {-1, -1};
    int m_told[2] = {-1, -1};
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_reaped = false;
    int m_turns = 0;
};

} // namespace testsupport
