#pragma once
// One environment variable set (or removed) for the object's lifetime and
// put back as it was afterwards.

#include <cstdlib>
#include <string>

namespace testsupport {

class ScopedEnvironment
{
public:
    // A null value removes the variable for the object's lifetime.
    ScopedEnvironment(const char *name, const char *value) : m_name(name)
    {
        const char *old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

    // The value before the object changed it ("" when there was none).
    const std::string &previous() const { return m_old; }
    bool hadValue() const { return m_had; }

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

} // namespace testsupport
