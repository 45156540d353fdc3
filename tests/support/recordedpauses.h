#pragma once
// The controller library's clock replaced for one object's lifetime: every
// pause asked of it is recorded and passes at once, and the clock moves on
// by it.
#include "runtime/clock.h"

#include <cstdint>
#include <vector>

namespace testsupport {

class RecordedPauses
{
public:
    RecordedPauses()
    {
        Pauses().clear();
        Now() = 0;
        zrsrv::Clock::SetFunctions(&FakeNow, &FakeSleep);
    }
    ~RecordedPauses() { zrsrv::Clock::SetFunctions(nullptr, nullptr); }
    RecordedPauses(const RecordedPauses &) = delete;
    RecordedPauses &operator=(const RecordedPauses &) = delete;

    const std::vector<int64_t> &pauses() const { return Pauses(); }

private:
    static std::vector<int64_t> &Pauses()
    {
        static std::vector<int64_t> pauses;
        return pauses;
    }
    static int64_t &Now()
    {
        static int64_t now = 0;
        return now;
    }
    static int64_t FakeNow() { return Now(); }
    static void FakeSleep(int64_t ms)
    {
        Pauses().push_back(ms);
        Now() += ms;
    }
};

} // namespace testsupport
