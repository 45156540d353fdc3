#pragma once
#include "hintent/hintent.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

// A record as one line of text that names its class and every member with
// its type, members sorted by name, so tests compare whole records against
// an expected line whatever the hash order. Members whose name is listed in
// skip (at any depth) are left out.
//
//   Class{a:LongLong=5,b:String="x",l:StringList["x"],n:HSharedPtr=n{...}}
inline QString describeRecord(const CHIntent &record, const QStringList &skip = QStringList());

inline QString describeValue(const QVariant &value, const QStringList &skip)
{
    auto quote = [](const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); };
    const int type = value.userType();
    QStringList items;
    if (type == QMetaType::LongLong)
        return QStringLiteral("LongLong=") + QString::number(value.toLongLong());
    if (type == QMetaType::Bool)
        return QStringLiteral("Bool=") + (value.toBool() ? "true" : "false");
    if (type == QMetaType::Double)
        return QStringLiteral("Double=") + QString::number(value.toDouble(), 'g', 17);
    if (type == QMetaType::QString)
        return QStringLiteral("String=") + quote(value.toString());
    if (type == QMetaType::QStringList) {
        for (const QString &item : value.toStringList())
            items << quote(item);
        return QStringLiteral("StringList[") + items.join(',') + ']';
    }
    if (type == IntListTypeId) {
        for (qint64 item : value.value<IntList>())
            items << QString::number(item);
        return QStringLiteral("IntList[") + items.join(',') + ']';
    }
    if (type == DoubleListTypeId) {
        for (double item : value.value<DoubleList>())
            items << QString::number(item, 'g', 17);
        return QStringLiteral("DoubleList[") + items.join(',') + ']';
    }
    if (type == BoolListTypeId) {
        for (bool item : value.value<BoolList>())
            items << (item ? "true" : "false");
        return QStringLiteral("BoolList[") + items.join(',') + ']';
    }
    if (type == HSharedPtrTypeId) {
        const HSharedPtr nested = value.value<HSharedPtr>();
        return QStringLiteral("HSharedPtr=") + (nested ? describeRecord(*nested, skip) : "null");
    }
    if (type == HIntentListTypeId) {
        for (const HSharedPtr &item : value.value<HIntentList>())
            items << (item ? describeRecord(*item, skip) : QStringLiteral("null"));
        return QStringLiteral("HIntentList[") + items.join(',') + ']';
    }
    return QStringLiteral("type%1").arg(type);
}

inline QString describeRecord(const CHIntent &record, const QStringList &skip)
{
    QStringList names = record.getMemberNames();
    std::sort(names.begin(), names.end());
    QStringList members;
    for (const QString &name : names) {
        if (skip.contains(name))
            continue;
        members << name + ':' + describeValue(*record.findMemberValue(name), skip);
    }
    return record.getClassName() + '{' + members.join(',') + '}';
}

inline QString describeRecord(const HSharedPtr &record, const QStringList &skip = QStringList())
{
    return record ? describeRecord(*record, skip) : QStringLiteral("null");
}

// One row of a reader table: a document and describeRecord of what it reads
// as ("null" for no record).
struct RecordTextCase
{
    const char *name;
    const char *text;
    const char *record;
};

template <size_t N, typename Read>
void expectRecords(const RecordTextCase (&cases)[N], Read read)
{
    for (const RecordTextCase &c : cases)
        EXPECT_EQ(describeRecord(read(QString::fromUtf8(c.text))).toStdString(), c.record) << c.name;
}
