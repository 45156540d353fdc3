#include "dataservice/recordsnapshot.h"

#include "platform/global.h"

namespace {

thread_local CRecordSnapshot *openSnapshot = nullptr;

QHash<QString, quint64> &consultCounts()
{
    thread_local QHash<QString, quint64> counts;
    return counts;
}

QSharedPointer<const CHIntent> consultFile(const QString &className)
{
    ++consultCounts()[className];
    return CHIntent::viewJsonFile(className);
}

} // namespace

CRecordSnapshot::CRecordSnapshot() : m_outer(openSnapshot)
{
    openSnapshot = this;
}

CRecordSnapshot::~CRecordSnapshot()
{
    openSnapshot = m_outer;
}

QSharedPointer<const CHIntent> CRecordSnapshot::view(const QString &className)
{
    CRecordSnapshot *snapshot = openSnapshot;
    if (!snapshot)
        return consultFile(className);
    const quint64 replacements = CGlobal::fileReplacements();
    const auto held = snapshot->m_held.constFind(className);
    if (held != snapshot->m_held.constEnd() && held->replacements == replacements)
        return held->record;
    Held fresh;
    fresh.replacements = replacements;
    fresh.record = consultFile(className);
    snapshot->m_held.insert(className, fresh);
    return fresh.record;
}

quint64 CRecordSnapshot::consults(const QString &className)
{
    return consultCounts().value(className);
}

CRecordSnapshot::Fresh::Fresh() : m_setAside(openSnapshot)
{
    openSnapshot = nullptr;
}

CRecordSnapshot::Fresh::~Fresh()
{
    if (m_setAside)
        m_setAside->m_held.clear();
    openSnapshot = m_setAside;
}
