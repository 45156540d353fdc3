#include "dataservice/namespacechanges.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace {

QJsonObject jsonObject(const CHIntent &record)
{
    return QJsonDocument::fromJson(CHIntent::toJson(record).toUtf8()).object();
}

QJsonObject changed(const QJsonObject &read, const QJsonObject &written)
{
    QJsonObject changes;
    for (auto member = written.begin(); member != written.end(); ++member) {
        const QJsonValue before = read.value(member.key());
        if (before == member.value())
            continue;
        if (before.isObject() && member.value().isObject()) {
            const QJsonObject fields = changed(before.toObject(), member.value().toObject());
            if (!fields.isEmpty())
                changes.insert(member.key(), fields);
            continue;
        }
        changes.insert(member.key(), member.value());
    }
    return changes;
}

void merge(QJsonObject &target, const QJsonObject &changes)
{
    for (auto member = changes.begin(); member != changes.end(); ++member) {
        const QJsonValue current = target.value(member.key());
        if (current.isObject() && member.value().isObject()) {
            QJsonObject fields = current.toObject();
            merge(fields, member.value().toObject());
            target.insert(member.key(), fields);
        } else {
            target.insert(member.key(), member.value());
        }
    }
}

} // namespace

CNamespaceChanges::CNamespaceChanges(const CHIntent &read, const CHIntent &written)
    : m_changes(changed(jsonObject(read), jsonObject(written)))
{
}

void CNamespaceChanges::applyTo(CHIntent &target, const CHIntent *absentFrom) const
{
    QJsonObject members = jsonObject(target);
    // Filled before the changes go over it: a settings group the copy lacks
    // (or holds as no group at all) is taken whole, not made of the changed
    // fields alone.
    if (absentFrom) {
        const QJsonObject source = jsonObject(*absentFrom);
        for (auto member = source.begin(); member != source.end(); ++member) {
            const QJsonValue held = members.value(member.key());
            if (held.isUndefined() || (member.value().isObject() && !held.isObject()))
                members.insert(member.key(), member.value());
        }
    }
    merge(members, m_changes);
    const HSharedPtr merged =
        CHIntent::fromJsonString(QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact)));
    if (!merged)
        return;
    const QString className = target.getClassName();
    target.assign(*merged);
    target.setClassName(className);
}
