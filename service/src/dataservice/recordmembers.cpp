#include "dataservice/recordmembers.h"

namespace {

bool isJsonNull(const QVariant &value)
{
    return value.userType() == QMetaType::QString
           && value.toString().compare(QLatin1String("null"), Qt::CaseInsensitive) == 0;
}

bool isListType(int type)
{
    return type == QMetaType::QStringList || type == HIntentListTypeId || type == IntListTypeId
           || type == DoubleListTypeId || type == BoolListTypeId;
}

// Removes a stored value that only differs from the written type because the
// record file could not keep its type, so the write that follows can take
// its place. Any other value of another type stays and the write is refused.
void makeWay(CHIntent &record, const QString &name, int writtenType)
{
    const QVariant *stored = record.findMemberValue(name);
    if (!stored || stored->userType() == writtenType)
        return;
    const int storedType = stored->userType();
    const bool nullForValue = writtenType != QMetaType::QString && isJsonNull(*stored);
    const bool emptyList = isListType(writtenType) && isListType(storedType) && record.getListSize(name) == 0;
    const bool wholeNumber = writtenType == QMetaType::Double && storedType == QMetaType::LongLong;
    if (nullForValue || emptyList || wholeNumber)
        record.removeMember(name);
}

// Whether the source holds something to copy for a field of that kind.
bool holds(const CHIntent &source, const CRecordMembers::Field &field)
{
    const QVariant *value = source.findMemberValue(QString::fromLatin1(field.name));
    if (!value)
        return false;
    return field.kind == CRecordMembers::Text || !isJsonNull(*value);
}

// A list read delivers the exact list, or an empty list of any kind.
void setListOk(bool *ok, const CHIntent &record, const QString &name, bool exact)
{
    if (!ok)
        return;
    const QVariant *value = record.findMemberValue(name);
    *ok = exact || (value && isListType(value->userType()) && record.getListSize(name) == 0);
}

CRecordMembers::Outcome written(bool accepted)
{
    return accepted ? CRecordMembers::Copied : CRecordMembers::Refused;
}

} // namespace

bool CRecordMembers::setText(CHIntent &record, const QString &name, const QString &value)
{
    makeWay(record, name, QMetaType::QString);
    return record.setStringValue(name, value);
}

bool CRecordMembers::setInteger(CHIntent &record, const QString &name, qint64 value)
{
    makeWay(record, name, QMetaType::LongLong);
    return record.setLongLongValue(name, value);
}

bool CRecordMembers::setNumber(CHIntent &record, const QString &name, double value)
{
    makeWay(record, name, QMetaType::Double);
    return record.setDoubleValue(name, value);
}

bool CRecordMembers::setFlag(CHIntent &record, const QString &name, bool value)
{
    makeWay(record, name, QMetaType::Bool);
    return record.setBoolValue(name, value);
}

bool CRecordMembers::setTextList(CHIntent &record, const QString &name, const QStringList &value)
{
    makeWay(record, name, QMetaType::QStringList);
    return record.setStringListValue(name, value);
}

bool CRecordMembers::setRecord(CHIntent &record, const QString &name, const HSharedPtr &value)
{
    if (!value)
        return false;
    makeWay(record, name, HSharedPtrTypeId);
    return record.setHIntentValue(name, value, true);
}

bool CRecordMembers::setRecordList(CHIntent &record, const QString &name, const HIntentList &value)
{
    makeWay(record, name, HIntentListTypeId);
    return record.setHIntentListValue(name, value, true);
}

HIntentList CRecordMembers::recordList(const CHIntent &record, const QString &name, bool *ok)
{
    bool exact = false;
    const HIntentList list = record.getHIntentListValue(name, &exact);
    setListOk(ok, record, name, exact);
    return list;
}

QStringList CRecordMembers::textList(const CHIntent &record, const QString &name, bool *ok)
{
    bool exact = false;
    const QStringList list = record.getStringListValue(name, &exact);
    setListOk(ok, record, name, exact);
    return list;
}

HSharedPtr CRecordMembers::detachedRecord(const CHIntent &record, const QString &name)
{
    const HSharedPtr nested = record.getHIntentValue(name);
    if (!nested)
        return HSharedPtr();
    // The nested record's holder link points into a record the caller may
    // drop; the copy has none.
    const HSharedPtr copy(nested->clone());
    copy->setParent(nullptr);
    return copy;
}

CRecordMembers::Outcome CRecordMembers::copy(const CHIntent &source, CHIntent &target, const Field &field)
{
    if (!holds(source, field))
        return Kept;
    const QString name = QString::fromLatin1(field.name);
    bool ok = false;
    switch (field.kind) {
    case Text: {
        const QString value = source.getStringValue(name, &ok);
        return ok ? written(setText(target, name, value)) : Kept;
    }
    case Integer: {
        const qint64 value = source.getLongLongValue(name, &ok);
        return ok ? written(setInteger(target, name, value)) : Kept;
    }
    case Flag: {
        const bool value = source.getBoolValue(name, &ok);
        return ok ? written(setFlag(target, name, value)) : Kept;
    }
    case TextList: {
        const QStringList value = textList(source, name, &ok);
        return ok ? written(setTextList(target, name, value)) : Kept;
    }
    case Record: {
        const HSharedPtr value = source.getHIntentValue(name, &ok);
        return ok && value ? written(setRecord(target, name, value)) : Kept;
    }
    case RecordList: {
        const HIntentList value = recordList(source, name, &ok);
        return ok ? written(setRecordList(target, name, value)) : Kept;
    }
    }
    return Kept;
}

bool CRecordMembers::copyFields(const CHIntent &source, CHIntent &target, const Field *fields, std::size_t count,
                                QStringList &refused)
{
    bool allWritten = true;
    for (std::size_t i = 0; i < count; ++i) {
        if (copy(source, target, fields[i]) == Refused) {
            refused << QString::fromLatin1(fields[i].name);
            allWritten = false;
        }
    }
    return allWritten;
}
