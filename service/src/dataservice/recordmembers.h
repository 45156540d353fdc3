#pragma once
#include "hintent/hintent.h"

#include <QString>
#include <QStringList>
#include <cstddef>

// Member reads, writes and copies of the settings store, on top of the
// record model's typed operations, with two rules of the record files:
//
// - The JSON form does not keep every type. An empty list reads back as an
//   empty text list whatever it held, a JSON null as the text "null", and a
//   whole double such as 2.0 as an integer. A write therefore replaces a
//   stored value whose type the file could not keep (a null, an empty list
//   of another element type, an integer under a double write) instead of
//   being refused for it, and a list read takes an empty list of any kind.
// - A copy from a namespace object takes only what the object holds: a
//   member it lacks, or holds as a JSON null where no text is wanted,
//   leaves the target's own value.
class CRecordMembers
{
public:
    enum Kind { Text, Integer, Flag, TextList, Record, RecordList };

    struct Field
    {
        const char *name;
        Kind kind;
    };

    enum Outcome {
        Copied,
        // The source had nothing to copy; the target is unchanged.
        Kept,
        // The target holds the member with a type the write may not change.
        Refused
    };

    // Writes; false when the record model refuses (an empty name, a member
    // of another type, a null record). Records and record lists are stored
    // as copies with fresh standard members.
    static bool setText(CHIntent &record, const QString &name, const QString &value);
    static bool setInteger(CHIntent &record, const QString &name, qint64 value);
    static bool setNumber(CHIntent &record, const QString &name, double value);
    static bool setFlag(CHIntent &record, const QString &name, bool value);
    static bool setTextList(CHIntent &record, const QString &name, const QStringList &value);
    static bool setRecord(CHIntent &record, const QString &name, const HSharedPtr &value);
    static bool setRecordList(CHIntent &record, const QString &name, const HIntentList &value);

    // The list member, or an empty list when the member is an empty list of
    // any kind; ok false (and an empty list) otherwise.
    static HIntentList recordList(const CHIntent &record, const QString &name, bool *ok = nullptr);
    static QStringList textList(const CHIntent &record, const QString &name, bool *ok = nullptr);

    // A copy of the nested record with no holder, or null.
    static HSharedPtr detachedRecord(const CHIntent &record, const QString &name);

    static Outcome copy(const CHIntent &source, CHIntent &target, const Field &field);
    // Every field in order; the names of refused writes are appended to
    // refused. True when none was refused.
    static bool copyFields(const CHIntent &source, CHIntent &target, const Field *fields, std::size_t count,
                           QStringList &refused);
    template <std::size_t N>
    static bool copyFields(const CHIntent &source, CHIntent &target, const Field (&fields)[N], QStringList &refused)
    {
        return copyFields(source, target, fields, N, refused);
    }
};
