#pragma once
// Another run of the program beside the test, at the record files under
// the test's root (tests/programs/recordfiles.cpp): one request a line,
// one answer a line. It inherits PEVRA_ROOT, so a TempRoot must be in
// place before it starts. Ended (its input closed, then stopped) and
// reaped when the object goes.
#include "childprocess.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <unistd.h>

extern char **environ;

namespace testsupport {

class RecordFilesProcess
{
public:
    RecordFilesProcess()
    {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0)
            return;
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        char *const argv[] = {const_cast<char *>(PEVRA_RECORD_FILES), nullptr};
        if (posix_spawn(&m_pid, PEVRA_RECORD_FILES, &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_in = toChild[1];
        m_out = fromChild[0];
    }
    ~RecordFilesProcess()
    {
        if (m_in >= 0)
            ::close(m_in);
        StopChild(m_pid);
        if (m_out >= 0)
            ::close(m_out);
    }
    RecordFilesProcess(const RecordFilesProcess &) = delete;
    RecordFilesProcess &operator=(const RecordFilesProcess &) = delete;

    bool started() const { return m_pid > 0; }

    // Sends one request without waiting for its answer.
    bool send(const std::string &request)
    {
        const std::string line = request + "\n";
        return m_in >= 0 && ::write(m_in, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
    // The next answer; "<none>" when the process ended or gave none within a
    // limit only a hang reaches.
    std::string answer()
    {
        for (;;) {
            const size_t end = m_pending.find('\n');
            if (end != std::string::npos) {
                const std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return line;
            }
            pollfd out{m_out, POLLIN, 0};
            const int ready = ::poll(&out, 1, 120000);
            if (ready < 0 && errno == EINTR)
                continue;
            char buffer[256];
            const ssize_t n = ready > 0 ? ::read(m_out, buffer, sizeof buffer) : -1;
            if (n <= 0)
                return "<none>";
            m_pending.append(buffer, static_cast<size_t>(n));
        }
    }
    std::string ask(const std::string &request) { return send(request) ? answer() : "<none>"; }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
};

} // namespace testsupport
