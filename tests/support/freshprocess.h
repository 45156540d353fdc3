#pragma once
// Every test of a binary starts from the process-wide state of a fresh
// process, so a binary passes run whole, under any --gtest_filter and in any
// --gtest_shuffle order, as it does under ctest with one process per test.
//
// Before each test the environment is put back as the process found it and
// each library's reset hook runs (caches, pools, loggers, replaced seams).
// A fatal failure (ASSERT_...) ends the whole test even when it is raised
// inside a helper the test called, so no test goes on to dereference what
// the helper failed to set up.
// A test binary installs it once, in a file of its own:
//
//     const bool installed = testsupport::InstallFreshProcess({&testsupport::ResetControllerLibrary});
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

extern char **environ;

namespace testsupport {

class FreshProcess : public ::testing::EmptyTestEventListener
{
public:
    using Reset = void (*)();

    explicit FreshProcess(std::initializer_list<Reset> resets) : m_resets(resets), m_environment(Environment()) {}

    void OnTestStart(const ::testing::TestInfo &) override
    {
        RestoreEnvironment();
        for (Reset reset : m_resets)
            reset();
    }

private:
    static std::map<std::string, std::string> Environment()
    {
        std::map<std::string, std::string> out;
        for (char **entry = environ; entry && *entry; ++entry) {
            const char *equals = std::strchr(*entry, '=');
            if (equals)
                out[std::string(*entry, static_cast<size_t>(equals - *entry))] = equals + 1;
        }
        return out;
    }

    void RestoreEnvironment() const
    {
        for (const auto &now : Environment())
            if (!m_environment.count(now.first))
                unsetenv(now.first.c_str());
        for (const auto &was : m_environment) {
            const char *now = std::getenv(was.first.c_str());
            if (!now || was.second != now)
                setenv(was.first.c_str(), was.second.c_str(), 1);
        }
    }

    std::vector<Reset> m_resets;
    const std::map<std::string, std::string> m_environment;
};

// Turns a fatal failure into GoogleTest's own assertion exception, which the
// framework catches around the test body and fixture methods as a failure
// already reported. Appended last, so every other listener sees the failure.
class FatalFailureEndsTheTest : public ::testing::EmptyTestEventListener
{
public:
    void OnTestPartResult(const ::testing::TestPartResult &result) override
    {
        if (result.type() == ::testing::TestPartResult::kFatalFailure)
            throw ::testing::AssertionException(result);
    }
};

// Appends the listeners; call from a namespace-scope initialiser, before
// the tests run (the environment is taken as it is then).
inline bool InstallFreshProcess(std::initializer_list<FreshProcess::Reset> resets)
{
    ::testing::TestEventListeners &listeners = ::testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new FreshProcess(resets));
    listeners.Append(new FatalFailureEndsTheTest);
    return true;
}

} // namespace testsupport
