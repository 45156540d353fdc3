#pragma once
#include <QtGlobal>

// The executors' fixed pauses on the main thread: the wait keeps the Qt
// event loop serviced while it lasts, and goes through the clock seam.
//
// The length is 64-bit and the wait is made of slices of at most ten seconds,
// measured on the seam's monotonic clock, so a long wait (a number of
// seconds from an install set, times 1000) neither overflows nor wraps at a
// day. It ends once the clock has moved on by ms or the slices asked of the
// seam add up to ms, whichever comes first, so a seam that records its
// sleeps instead of sleeping still ends the wait. 0 or less: one pass of
// event processing, no sleep.
class CApplicationWait
{
public:
    static void msleep(qint64 ms);
};
