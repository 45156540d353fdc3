#pragma once
#include <QString>

// The one service of the REST data service adapter that the settings store
// needs: the controller's current date and time. The adapter implements it;
// the store keeps the adapter it is given (it does not own it), and tests
// hand it a fake clock.
class CZolDateTimeReader
{
public:
    virtual ~CZolDateTimeReader() = default;
    // The controller's date-time text as the controller writes it (an ISO
    // 8601 date-time), or the empty text when it cannot be read. etag
    // receives the answer's entity tag.
    virtual QString getZolDateTime(QString &etag) = 0;
};
