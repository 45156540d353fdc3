#pragma once
// Record classes and helpers shared by the record-model tests.
#include "hintent/hintentinheritor.h"

#include <QMetaType>
#include <QStringList>
#include <set>

// An active record class as the persistent classes declare them.
class CTestSettings : public CHIntentClass<CTestSettings>
{
public:
    CTestSettings()
    {
        setClassName("CTestSettings");
        setString("Mode", "ondemand");
        setInt("PollingIntervalInMinutes", 60);
        setIntList("Ports", IntList{443});
        setHIntentList("Schedules", HIntentList());
        enableActiveRecord();
    }
};

// Knows which of its instances are alive, so a test can see a record being
// destroyed as its own class, and can catch a clone taken from a record that
// was already freed.
class CTrackedRecord : public CHIntentClass<CTrackedRecord>
{
public:
    CTrackedRecord()
    {
        setClassName("CTrackedRecord");
        live().insert(this);
    }
    CTrackedRecord(const CTrackedRecord &other)
        : CHIntentClass<CTrackedRecord>(other)
    {
        live().insert(this);
    }
    ~CTrackedRecord() override { live().erase(this); }

    CHIntent *clone() const override
    {
        if (!live().count(this))
            ++clonesOfFreedRecords();
        return CHIntentClass<CTrackedRecord>::clone();
    }

    static std::set<const CTrackedRecord *> &live()
    {
        static std::set<const CTrackedRecord *> instances;
        return instances;
    }
    static int &clonesOfFreedRecords()
    {
        static int count = 0;
        return count;
    }
};

// A member's type name and value as one text, so tables can state both.
inline QString describeMember(const CHIntent &record, const QString &name)
{
    const QVariant *value = record.findMemberValue(name);
    if (!value)
        return QStringLiteral("<missing>");
    const int type = value->userType();
    QString text;
    if (type == IntListTypeId) {
        QStringList items;
        for (qint64 item : value->value<IntList>())
            items << QString::number(item);
        text = items.join(',');
    } else if (type == DoubleListTypeId) {
        QStringList items;
        for (double item : value->value<DoubleList>())
            items << QString::number(item, 'g', 17);
        text = items.join(',');
    } else if (type == BoolListTypeId) {
        QStringList items;
        for (bool item : value->value<BoolList>())
            items << (item ? "true" : "false");
        text = items.join(',');
    } else if (type == HIntentListTypeId) {
        text = QString::number(value->value<HIntentList>().size());
    } else if (type == HSharedPtrTypeId) {
        const HSharedPtr nested = value->value<HSharedPtr>();
        text = nested ? nested->getClassName() : QStringLiteral("null");
    } else if (type == QMetaType::QStringList) {
        text = value->toStringList().join(',');
    } else if (type == QMetaType::Double) {
        text = QString::number(value->toDouble(), 'g', 17);
    } else {
        text = value->toString();
    }
    return QString::fromLatin1(QMetaType::typeName(type)) + ':' + text;
}
