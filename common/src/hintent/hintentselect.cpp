// The multi-class projection query: chosen members of one or more classes,
// joined through a condition, optionally grouped, distinct and paged.
#include "hintent/hintent.h"

#include "db/dbconnection.h"
#include "db/dbconnectionpool.h"
#include "db/dbstatement.h"
#include "hintent/conditionparser.h"

#include <QScopedPointer>
#include <cstdio>

namespace {

// What a select needs besides its text: the selected classes (in the order
// they were met) and the identity columns it added for them.
struct SelectPlan {
    QString sql;
    QStringList classes;
    // Entries look like A.h_id_h_LONGLONG and remain only for classes whose id column was not
    // among the chosen items; select() uses this to tell an added id from a requested one.
    QStringList identity;
};

// Quotes inside the name are doubled, so a"b becomes "a""b" and an alias cannot end the quoted
// label early.
QString quotedIdentifier(const QString &name)
{
    QString text = name;
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

void removeBlanks(QString &item)
{
    item.remove(QLatin1Char(' '));
    item.remove(QLatin1Char('\t'));
}

// Without a dot, indexOf gives -1 and left(-1) returns the whole text, so a bare class name comes
// back unchanged.
QString classOf(const QString &qualifiedColumn)
{
    return qualifiedColumn.left(qualifiedColumn.indexOf(QLatin1Char('.')));
}

// The class whose members a Class.* item (with or without an alias) stands
// for; empty for any other item.
QString classToExpand(const QString &item, bool &refused)
{
    refused = false;
    if (item.contains(QLatin1Char('(')) && item.contains(QLatin1Char(')'))) {
        const QString before = item.left(item.indexOf(QLatin1Char('(')));
        // The dot has to come before the bracket: A.name(n) is a member with an alias, while
        // count(A.name) has no dot in front of it and is refused.
        if (!before.contains(QLatin1Char('.'))) {
            refused = true;
            return QString();
        }
        const QStringList parts = before.split(QLatin1Char('.'), Qt::KeepEmptyParts);
        if (parts.value(1).trimmed() == QLatin1String("*") && !parts.value(0).trimmed().isEmpty())
            return parts.value(0).trimmed();
    }
    const QStringList parts = item.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    return parts.value(1).trimmed() == QLatin1String("*") ? parts.value(0).trimmed() : QString();
}

// Rewrites the caller's list in place. A wildcard is taken out and its members go to the end, so
// A.*, B.x becomes B.x, A.m1, A.m2; an alias given to a wildcard is dropped. On false the list may
// already be partly rewritten.
bool expandItems(QStringList &items)
{
    for (int i = 0; i < items.size();) {
        removeBlanks(items[i]);
        if (!items.at(i).contains(QLatin1Char('.')))
            return false;
        bool refused = false;
        const QString className = classToExpand(items.at(i), refused);
        if (refused)
            return false;
        if (className.isEmpty()) {
            ++i;
            continue;
        }
        items.removeAt(i);
        if (!CHIntent::getQualifiedMemberNames(className, items))
            return false;
        // Removal shifted the later items down and new ones were appended, so the scan starts
        // over; items already checked simply pass again.
        i = 0;
    }
    return true;
}

// Shared by selectStatement() and select(). It changes items and groupBy for the caller, and on
// false the plan may be half filled, so it must not be used then.
bool buildPlan(QStringList &items, const QString &condition, QString &groupBy, bool distinct, int offset, int limit,
               SelectPlan &plan)
{
    if (items.isEmpty())
        return false;
    // The condition is translated before the list is touched, so a refused condition leaves items
    // as they were. An empty translation of a non-empty condition has to fail here, otherwise the
    // query would run without its WHERE.
    QString translation;
    if (!condition.isEmpty()) {
        translation = CConditionParser(condition).parse();
        if (translation.isEmpty())
            return false;
    }
    if (!expandItems(items))
        return false;

    QString columns;
    for (QString &item : items) {
        removeBlanks(item);
        if (!item.contains(QLatin1Char('.')))
            return false;
        QString qualified;
        QString alias;
        // A.name(n) loses its closing bracket and splits at the opening one into A.name and the
        // alias n. Without brackets the member name serves as the alias.
        if (item.contains(QLatin1Char('(')) && item.contains(QLatin1Char(')'))) {
            QString copy = item;
            copy.remove(QLatin1Char(')'));
            const QStringList parts = copy.split(QLatin1Char('('), Qt::KeepEmptyParts);
            alias = parts.value(1);
            qualified = CHIntent::selectItemColumn(parts.value(0));
        } else {
            qualified = CHIntent::selectItemColumn(item);
            alias = item.split(QLatin1Char('.'), Qt::KeepEmptyParts).value(1);
        }
        if (qualified.isEmpty() || alias.isEmpty())
            return false;
        // For A.h_id_h_LONGLONG the dot is at 1 and the first _h_ at 6, so the tag is LONGLONG.
        // The tag travels in the column label, which is how select() knows the type to read back.
        const int tagAt = qualified.indexOf(QLatin1String("_h_"));
        const int dot = qualified.indexOf(QLatin1Char('.'));
        QString tag = tagAt < 0 ? QString() : qualified.mid(tagAt + 3);
        // The alias replaces the member name in the label, but link rows are found by the real
        // member name. It is therefore carried along: A.child_h_HINTENT with alias c is labelled
        // A___c_h_HINTENT_orig_child.
        if (tag.contains(QLatin1String("HINTENT")))
            tag += QLatin1String("_orig_") + qualified.mid(dot + 1, tagAt - dot - 1);
        const QString className = classOf(qualified);
        // The first item of a class also brings in that class's row id, which select() needs to
        // find nested records.
        if (!plan.classes.contains(className)) {
            plan.classes.append(className);
            plan.identity.append(className + QLatin1String(".h_id_h_LONGLONG"));
        }
        // The id was chosen explicitly, so the added copy is dropped. The class stays in
        // plan.classes, so a later item does not add it again.
        if (qualified.mid(dot + 1).contains(QLatin1String("h_id_h_LONGLONG")))
            plan.identity.removeAll(qualified);
        columns += qualified + QLatin1String(" AS ")
            + quotedIdentifier(className + QLatin1String("___") + alias + QLatin1String("_h_") + tag)
            + QLatin1Char(',');
    }
    for (const QString &column : plan.identity) {
        QString name = column;
        columns += column + QLatin1String(" AS ") + quotedIdentifier(name.replace(QLatin1Char('.'), QLatin1String("___")))
            + QLatin1Char(',');
    }
    if (columns.endsWith(QLatin1Char(',')))
        columns.chop(1);

    // A copy, because classes named only in the condition must join the FROM list without counting
    // as selected classes.
    QStringList from = plan.classes;
    QString where;
    const QStringList tokens = translation.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!tokens.isEmpty()) {
        where = QStringLiteral(" WHERE ");
        for (const QString &token : tokens) {
            if (CHIntent::isConditionKeyword(token)) {
                where += QLatin1Char(' ') + token + QLatin1Char(' ');
                continue;
            }
            // A token such as A.x|$|=|$|B.y yields left side, operator and right side. A right
            // side that opens with a double quote is a literal; otherwise it is a column and its
            // class joins FROM too.
            const QStringList pieces = token.split(QStringLiteral("|$|"), Qt::KeepEmptyParts);
            const QString left = CHIntent::selectItemColumn(pieces.value(0));
            const QString rightPiece = pieces.value(2);
            QString right;
            if (rightPiece.startsWith(QLatin1Char('"'))) {
                right = CHIntent::conditionLiteral(rightPiece);
            } else {
                right = CHIntent::selectItemColumn(rightPiece);
                if (!right.isEmpty() && !from.contains(classOf(right)))
                    from.append(classOf(right));
            }
            if (left.isEmpty() || right.isEmpty())
                return false;
            if (!from.contains(classOf(left)))
                from.append(classOf(left));
            where += left + QLatin1Char(' ') + pieces.value(1) + QLatin1Char(' ') + right;
        }
    }
    plan.sql = QStringLiteral("SELECT ") + (distinct ? QStringLiteral("DISTINCT ") : QString()) + columns
        + QLatin1String(" FROM ") + from.join(QLatin1Char(',')) + where;
    // The caller's groupBy is replaced by the qualified column, or by an empty string when it
    // cannot be resolved.
    if (!groupBy.isEmpty()) {
        groupBy = CHIntent::selectItemColumn(groupBy);
        if (groupBy.isEmpty())
            return false;
        plan.sql += QLatin1String(" GROUP BY ") + groupBy;
    }
    // A limit of -1 means no paging, and offset is then ignored. Offset 20 with limit 10 gives
    // LIMIT 20 , 10, the offset first.
    if (limit != -1)
        plan.sql += offset == 0 ? QStringLiteral(" LIMIT %1").arg(limit)
                                : QStringLiteral(" LIMIT %1 , %2").arg(offset).arg(limit);
    return true;
}

} // namespace

// Turns Class.member into Class.column using the registered prototype. An empty result is the only
// failure signal, and buildPlan() turns it into a failed query. Exactly one dot is accepted, so
// A.b.c is refused.
QString CHIntent::selectItemColumn(const QString &item)
{
    const QStringList parts = item.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return QString();
    const HSharedPtr prototype = getRegisteredClass(parts.at(0).trimmed());
    if (!prototype) {
        printf("Class %s not registered or doesn't exist\n", parts.at(0).toUtf8().constData());
        return QString();
    }
    if (!prototype->isActiveRecord()) {
        printf("Class %s is not an active record enabled class\n", parts.at(0).toUtf8().constData());
        return QString();
    }
    const QString member = parts.at(1).trimmed();
    // A star skips the column lookup, and the member name check below, and comes back as Class.*.
    const QString column = member == QLatin1String("*") ? member : prototype->columnName(member);
    if (column.isEmpty()) {
        printf("Variable %s not found in class %s\n", parts.at(1).toUtf8().constData(),
               parts.at(0).toUtf8().constData());
        return QString();
    }
    // Class and column go into the statement unquoted.
    if (!checkIdentifier(prototype->getClassName()) || (column != member && !checkIdentifier(member)))
        return QString();
    return prototype->getClassName() + QLatin1Char('.') + column;
}

// Names are appended only after both checks pass, so a failure leaves out unchanged.
bool CHIntent::getQualifiedMemberNames(const QString &className, QStringList &out)
{
    const HSharedPtr prototype = getRegisteredClass(className);
    if (!prototype) {
        printf("Class %s not registered or doesn't exist\n", className.toUtf8().constData());
        return false;
    }
    if (!prototype->isActiveRecord()) {
        printf("Class %s is not an active record enabled class\n", className.toUtf8().constData());
        return false;
    }
    for (const QString &member : prototype->getMemberNames())
        out.append(className + QLatin1Char('.') + member);
    return true;
}

// Builds the same text select() would run, without executing it; items and groupBy are still
// rewritten.
QString CHIntent::selectStatement(QStringList &items, bool &ok, const QString &condition, QString &groupBy,
                                  bool distinct, int offset, int limit)
{
    SelectPlan plan;
    ok = buildPlan(items, condition, groupBy, distinct, offset, limit, plan);
    return ok ? plan.sql : QString();
}

HIntentList CHIntent::select(QStringList &items, bool &ok, const QString &condition, QString &groupBy, bool distinct,
                             int offset, int limit)
{
    // Set first, so that each early return reports failure; it turns true only after the last row
    // has been read.
    ok = false;
    SelectPlan plan;
    if (!buildPlan(items, condition, groupBy, distinct, offset, limit, plan))
        return HIntentList();

    HIntentList answer;
    // Class name to row id for the current row; each row overwrites the previous one's ids.
    QHash<QString, int> rowIds;
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    CDBConnectionPtr connection = pool.acquire();
    CDBStatement *statement = connection->prepare(plan.sql);
    if (!statement) {
        pool.release(connection);
        return HIntentList();
    }
    bool failed = !statement->step();
    if (failed)
        statement->printError(QString());
    // A successful step with no columns skips the loop, giving an empty list with ok true.
    while (!failed && statement->columnCount() > 0) {
        HSharedPtr record(createInstance(QStringLiteral("CHIntent"), true));
        QMap<QString, QString> nested; // alias -> owner class + "_h_" + owner member
        for (int i = 0; i < statement->columnCount(); ++i) {
            const QString name = statement->columnName(i);
            // Undoes the label made in buildPlan(): A___c_h_HINTENT_orig_child gives class A,
            // alias c, tag HINTENT and owner member child. The 6 below is the length of _orig_.
            const QStringList byClass = name.split(QStringLiteral("___"), Qt::KeepEmptyParts);
            const QString className = byClass.value(0);
            const QStringList parts = byClass.value(1).split(QStringLiteral("_h_"), Qt::KeepEmptyParts);
            const QString alias = parts.value(0);
            QString tag = parts.value(1);
            QString ownerMember;
            const int orig = tag.indexOf(QLatin1String("_orig_"));
            if (orig >= 0) {
                ownerMember = tag.mid(orig + 6);
                tag = tag.left(orig);
            }
            if (tag == QLatin1String("LONGLONG")) {
                const qint64 value = statement->getInt64(i, nullptr);
                record->setLongLongValue(alias, value);
                // The id is kept in rowIds for the link lookup below. If the plan added the column
                // itself, the member is taken out of the record again, as the caller did not ask
                // for it.
                if (alias.contains(QLatin1String("h_id")) && plan.classes.contains(className)) {
                    rowIds.insert(className, static_cast<int>(value));
                    if (plan.identity.contains(className + QLatin1Char('.') + alias + QLatin1String("_h_") + tag))
                        record->removeMember(alias);
                }
            } else if (record->readStoredColumn(alias, tag, statement, i)) {
                continue;
            } else if (tag == QLatin1String("HINTENT")) {
                // The column holds the nested record's class name, as bindMemberValue() stores it,
                // so an instance of that class is put in place until the linked row is loaded.
                record->setHIntentValue(alias, HSharedPtr(createInstance(statement->getString(i, nullptr), true)),
                                        true);
                nested.insert(alias, className + QLatin1String("_h_") + ownerMember);
            } else if (tag == QLatin1String("HINTENTLIST")) {
                nested.insert(alias, className + QLatin1String("_h_") + ownerMember);
                record->setHIntentListValue(alias, HIntentList());
            }
        }
        // Nested members wait until the whole row is read, because the added id columns come last
        // in the select list and rowIds is incomplete before that.
        for (auto it = nested.constBegin(); it != nested.constEnd() && !failed; ++it) {
            const QStringList owner = it.value().split(QStringLiteral("_h_"), Qt::KeepEmptyParts);
            const HSharedPtr prototype = getRegisteredClass(owner.value(0));
            if (!prototype) {
                failed = true;
                break;
            }
            const LinkMap links =
                prototype->loadChildLinks(connection, owner.value(1), owner.value(0), rowIds.value(owner.value(0), 0));
            // Each link maps a child's row id to its class and member, joined by _h_.
            for (auto link = links.constBegin(); link != links.constEnd(); ++link) {
                // The scoped pointer deletes the child at the end of each pass, including when the
                // pass is cut short by continue or break.
                QScopedPointer<CHIntent> child(
                    createInstance(link.value().split(QStringLiteral("_h_"), Qt::KeepEmptyParts).value(0), false));
                if (!child) {
                    failed = true;
                    break;
                }
                child->setInt(QLatin1String(STANDARD_ID), link.key());
                // A link whose row cannot be loaded is skipped, whereas a class that cannot be
                // instantiated fails the whole query.
                if (child->loadById(connection) <= 0)
                    continue;
                const int type = record->getMemberType(it.key());
                if (type == HSharedPtrTypeId)
                    record->setHIntentObject(it.key(), child.data());
                else if (type == HIntentListTypeId)
                    record->appendObjectToHIntentList(it.key(), child.data());
            }
        }
        if (failed)
            break;
        answer.append(record);
        if (!statement->next())
            break;
    }
    // Errors inside the loop break instead of returning, so that the statement is finalized and
    // the connection released here, in that order.
    connection->finalize(statement);
    pool.release(connection);
    // Rows gathered before a failure are discarded; the caller never gets a partial list.
    if (failed)
        return HIntentList();
    ok = true;
    return answer;
}
