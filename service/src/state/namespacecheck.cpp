#include "state/namespacecheck.h"

#include "hintent/hintent.h"
#include "logger/log.h"
#include "platform/global.h"
#include "state/command.h"

namespace {

// The verdict of one rule; the value read, as text, for the log.
bool passes(const CHIntent &record, const CNamespaceCheck::Rule &rule, bool &present, QString &valueText)
{
    const QString member = QString::fromLatin1(rule.member);
    switch (rule.kind) {
    case CNamespaceCheck::IntegerRange: {
        // The whole 64-bit value: a number far outside the range must not
        // pass because its low 32 bits happen to fall inside it.
        const qint64 value = record.getLongLong(member, &present);
        valueText = QString::number(value);
        return present && value >= rule.low && value <= rule.high;
    }
    case CNamespaceCheck::SetValue:
    case CNamespaceCheck::SetValueUri: {
        valueText = record.getString(member, &present);
        if (!present)
            return false;
        QString checked = valueText;
        if (CCommand::validateSetValue(rule.setKeyId, checked, false))
            return true;
        if (rule.kind == CNamespaceCheck::SetValueUri)
            CGlobal::maskUriCredentials(valueText);
        return false;
    }
    case CNamespaceCheck::OneOf:
        valueText = record.getString(member, &present);
        return present && rule.words().contains(valueText, Qt::CaseInsensitive);
    case CNamespaceCheck::BooleanPresent:
        record.getBool(member, &present);
        return present;
    }
    return false;
}

} // namespace

bool CNamespaceCheck::check(const CHIntent &record, const Rule *rules, size_t count)
{
    bool valid = true;
    for (size_t i = 0; i < count; ++i) {
        const Rule &rule = rules[i];
        bool present = false;
        QString valueText;
        if (passes(record, rule, present, valueText))
            continue;
        valid = false;
        if (!present)
            log(rule.level, QString::fromLatin1(rule.missingMessage));
        else if (rule.invalidMessage)
            log(rule.level, QString::fromLatin1(rule.invalidMessage).arg(valueText));
    }
    return valid;
}

void CNamespaceCheck::log(CLogger::Level level, const QString &message)
{
    PEVRA_LOG(level, message);
}
