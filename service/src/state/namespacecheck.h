#pragma once
#include "logger/logger.h"

#include <QStringList>
#include <cstddef>

class CHIntent;

// The member-by-member check that the namespace classes run on a fetched or
// outgoing document. Each rule names a member, what it must hold, and the
// two log entries for a member that is missing (its getter's success flag
// false) or holds a value that does not pass. Every rule is looked at, also
// after one has failed, so the log names every fault of the document.
class CNamespaceCheck
{
public:
    enum Kind {
        // An integer from low to high, both included.
        IntegerRange,
        // A text that CCommand::validateSetValue accepts for setKeyId (it
        // logs its own refusal first); nothing of the document is changed.
        SetValue,
        // As SetValue, and the text is logged with its user and password
        // masked.
        SetValueUri,
        // A text equal to one of words(), without regard to case.
        OneOf,
        // A boolean of either value.
        BooleanPresent,
    };

    struct Rule
    {
        const char *member;
        Kind kind;
        CLogger::Level level;
        const char *missingMessage;
        // "%1" is the value read; unused for BooleanPresent.
        const char *invalidMessage;
        qint64 low;
        qint64 high;
        int setKeyId;
        const QStringList &(*words)();
    };

    static constexpr Rule integerRange(const char *member, qint64 low, qint64 high, const char *missing,
                                       const char *invalid)
    {
        return {member, IntegerRange, CLogger::Info, missing, invalid, low, high, 0, nullptr};
    }
    static constexpr Rule setValue(const char *member, int setKeyId, const char *missing, const char *invalid)
    {
        return {member, SetValue, CLogger::Info, missing, invalid, 0, 0, setKeyId, nullptr};
    }
    static constexpr Rule setValueUri(const char *member, int setKeyId, const char *missing, const char *invalid)
    {
        return {member, SetValueUri, CLogger::Info, missing, invalid, 0, 0, setKeyId, nullptr};
    }
    static constexpr Rule oneOf(const char *member, const QStringList &(*words)(), CLogger::Level level,
                                const char *missing, const char *invalid)
    {
        return {member, OneOf, level, missing, invalid, 0, 0, 0, words};
    }
    static constexpr Rule booleanPresent(const char *member, const char *missing)
    {
        return {member, BooleanPresent, CLogger::Info, missing, nullptr, 0, 0, 0, nullptr};
    }

    // True when every rule passed.
    template <size_t N>
    static bool check(const CHIntent &record, const Rule (&rules)[N])
    {
        return check(record, rules, N);
    }
    static bool check(const CHIntent &record, const Rule *rules, size_t count);

    // One entry through the process-wide logger, audit channel 0.
    static void log(CLogger::Level level, const QString &message);
};
