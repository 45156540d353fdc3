#pragma once
#include "hintent/hintenttypes.h"

#include <QByteArray>
#include <QString>

// How the REST data service adapter reads the controller's answers: the
// JSON document that starts at an answer's first "{" (up to a zero byte),
// and the message ID of an error answer. Answers are the controller's and
// untrusted; every member is checked for presence and kind before use.
class CNORVAAnswer
{
public:
    // The record of the answer's JSON, or null when there is no "{" or the
    // text from there is not a JSON object.
    static HSharedPtr record(const QByteArray &answer);

    enum ErrorKind {
        NotAnError,    // no JSON, or no "error" record in it
        NoDetails,     // an "error" record without "@Message.ExtendedInfo" entries
        WithDetails,   // the first entry read; its MessageId when it has one
    };
    struct Error
    {
        ErrorKind kind = NotAnError;
        bool hasMessageId = false;
        QString messageId;
    };
    static Error readError(const QByteArray &answer);
};
