#pragma once
// A test that needs a sanitizer option of its own (an allocation the program
// expects to fail, say) starts with
//
//     PEVRA_NEEDS_SANITIZER_OPTION("allocator_may_return_null=1");
//
// In an AddressSanitizer build whose ASAN_OPTIONS lack the option, the test
// runs again in a child process of the same binary (that test alone, the
// option added) and takes the child's result; anywhere else the macro does
// nothing, so the test runs as written in every other build and process.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

#if defined(__SANITIZE_ADDRESS__)
#define PEVRA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEVRA_ADDRESS_SANITIZER 1
#endif
#endif

namespace testsupport {

// True when the test ran in a child process and its result is recorded.
inline bool RunAgainWithSanitizerOption(const char *option)
{
#ifndef PEVRA_ADDRESS_SANITIZER
    (void)option;
    return false;
#else
    const char *current = std::getenv("ASAN_OPTIONS");
    const std::string options = current ? current : "";
    if (options.find(option) != std::string::npos)
        return false;
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0)
            environment.push_back(*entry);
    environment.push_back("ASAN_OPTIONS=" + options + (options.empty() ? "" : ":") + option);
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::vector<char *> argv = {&self[0], const_cast<char *>(filter.c_str()), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data());
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    int status = 0;
    if (spawned == 0) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the test failed in its child process with " << option << " (status " << status << ")";
    }
    return true;
#endif
}

} // namespace testsupport

#define PEVRA_NEEDS_SANITIZER_OPTION(option)                                                                          \
    do {                                                                                                               \
        if (::testsupport::RunAgainWithSanitizerOption(option))                                                        \
            return;                                                                                                    \
    } while (0)
