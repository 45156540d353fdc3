#include "state/recordlayout.h"

QString CRecordLayout::className() const
{
    return QString::fromLatin1(m_className);
}

QStringList CRecordLayout::memberNames() const
{
    QStringList names;
    names.reserve(int(m_count));
    for (std::size_t i = 0; i < m_count; ++i)
        names << QString::fromLatin1(m_members[i].name);
    return names;
}

void CRecordLayout::declare(CHIntent &record) const
{
    record.setClassName(className());
    for (std::size_t i = 0; i < m_count; ++i) {
        const Member &member = m_members[i];
        const QString name = QString::fromLatin1(member.name);
        switch (member.type) {
        case TextMember:
            record.setString(name, member.computedText ? member.computedText() : QString::fromUtf8(member.text));
            break;
        case FlagMember:
            record.setBool(name, member.number != 0);
            break;
        case IntegerMember:
            record.setLongLong(name, member.number);
            break;
        case TextListMember:
            record.setStringList(name, member.text ? QStringList(QString::fromUtf8(member.text)) : QStringList());
            break;
        case NestedMember: {
            // The member holds its own clone; the temporary goes at once.
            const HSharedPtr defaults(member.makeNested());
            record.setHIntent(name, defaults, true);
            break;
        }
        case RecordListMember:
            record.setHIntentList(name, HIntentList(), true);
            break;
        }
    }
    if (m_activeRecord)
        record.enableActiveRecord();
}
