#include "constants/core.h"
#include "platform/clock.h"
#include "platform/systempath.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace {

class RootGuard
{
public:
    explicit RootGuard(const char *value)
    {
        const char *old = std::getenv("PEVRA_ROOT");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            setenv("PEVRA_ROOT", value, 1);
        else
            unsetenv("PEVRA_ROOT");
    }
    ~RootGuard()
    {
        if (m_had)
            setenv("PEVRA_ROOT", m_old.c_str(), 1);
        else
            unsetenv("PEVRA_ROOT");
    }

private:
    bool m_had = false;
    std::string m_old;
};

TEST(SystemPath, PrefixMovesAbsolutePathsOnly)
{
    struct Case { const char *root; const char *path; const char *expected; };
    const Case cases[] = {
        {nullptr, "/opt/pevra/vital/x.json", "/opt/pevra/vital/x.json"},
        {"", "/opt/pevra/vital/x.json", "/opt/pevra/vital/x.json"},
        {"/tmp/r", "/opt/pevra/vital/x.json", "/tmp/r/opt/pevra/vital/x.json"},
        {"/tmp/r/", "/etc/zol-ca.pem", "/tmp/r/etc/zol-ca.pem"},
        {"/tmp/r", "relative/file", "relative/file"},
        {"/tmp/r", "../data/PEVRA_Vyr10.json", "../data/PEVRA_Vyr10.json"},
        {"/tmp/r", "/tmp/r/opt/pevra", "/tmp/r/opt/pevra"},
        {"/tmp/r", "/tmp/rx/file", "/tmp/r/tmp/rx/file"},
    };
    for (const Case &c : cases) {
        RootGuard guard(c.root);
        EXPECT_EQ(CSystemPath::resolve(QString(c.path)).toStdString(), c.expected) << c.path;
        EXPECT_EQ(CSystemPath::resolve(std::string(c.path)), c.expected) << c.path;
    }
}

TEST(SystemPath, ConstantsStayUnchanged)
{
    RootGuard guard("/tmp/somewhere");
    EXPECT_EQ(CSystemPath::resolve(PRODUCT_DIR).toStdString(), "/tmp/somewhere/opt/pevra/");
    EXPECT_EQ(PRODUCT_DIR.toStdString(), "/opt/pevra/");
}

TEST(Clock, ReplaceableAndRestored)
{
    qint64 fake = 1000;
    qint64 slept = 0;
    CClock::setFunctions([&] { return fake; }, [&](qint64 ms) { slept += ms; fake += ms; });
    const qint64 start = CClock::nowMs();
    CClock::sleepMs(10000);
    CClock::sleepMs(0);
    EXPECT_EQ(CClock::nowMs() - start, 10000);
    EXPECT_EQ(slept, 10000);
    CClock::setFunctions({}, {});
    const qint64 a = CClock::nowMs();
    CClock::sleepMs(20);
    EXPECT_GE(CClock::nowMs() - a, 19);
}

} // namespace
