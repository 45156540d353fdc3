// The record XML forms: the attribute form (update-manager reports, bundle
// descriptions, the component mapping file), the typed form (a lossless
// record dump) and the element form (element text converted to the members
// a registered class declares).
#include "hintent/hintent.h"
#include "hintent/recordtext.h"
#include "platform/systempath.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

const QString kAnonymousClass = QStringLiteral("anonymous");
const QString kAttrSuffix = QStringLiteral("__attr");
const QString kValueSuffix = QStringLiteral("__value");
const QString kTypedElement = QStringLiteral("CHIntent");
const QString kTypedMember = QStringLiteral("Member");
const QString kNullClass = QStringLiteral("NULL");

// The readers recurse once per element level; a hostile document must not be
// able to run the stack out. Real reports are a handful of levels deep.
const int kMaxXmlDepth = 256;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool isLeafToken(QXmlStreamReader::TokenType token)
{
    return token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument;
}

// Skips what precedes the root element (declaration, comments, DTD,
// processing instructions); false when there is none.
bool advanceToStartElement(QXmlStreamReader &reader)
{
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return true;
    }
    return false;
}

// The element name a reader operation works on: the one given, or the next
// start tag's when none is given. Sets the error flag when there is no
// element or it lies too deep.
bool enterElement(QXmlStreamReader &reader, QString &elementName, int depth, bool &error)
{
    if (depth > kMaxXmlDepth || (elementName.isEmpty() && !advanceToStartElement(reader))) {
        error = true;
        return false;
    }
    if (elementName.isEmpty())
        elementName = reader.name().toString();
    return true;
}

// Adds one more occurrence of a child to a member that already exists:
// scalars and single records grow into lists.
void addRepeatedChild(CHIntent &parent, const QString &name, const HSharedPtr &record,
                      const QString &text)
{
    const int type = parent.getMemberType(name);
    if (type == QMetaType::QString) {
        const QStringList texts{parent.getStringValue(name), text};
        parent.removeMember(name);
        parent.setStringListValue(name, texts);
    } else if (type == QMetaType::QStringList) {
        parent.appendToStringList(name, text);
    } else if (type == HSharedPtrTypeId) {
        HIntentList records{parent.getHIntentValue(name)};
        if (record)
            records << record;
        parent.removeMember(name);
        parent.setHIntentListValue(name, records, false);
    } else if (type == HIntentListTypeId) {
        if (record)
            parent.appendToHIntentList(name, record, false);
    }
}

void storeChild(CHIntent &parent, const QString &name, const HSharedPtr &record, const QString &text)
{
    if (!parent.hasMember(name)) {
        if (record)
            parent.setHIntentValue(name, record, false);
        else
            parent.setStringValue(name, text);
        return;
    }
    addRepeatedChild(parent, name, record, text);
}

// A root element that holds only text.
HSharedPtr textOnlyRoot(const QString &elementName, const QString &text)
{
    HSharedPtr record(new CHIntent(kAnonymousClass));
    record->setStringValue(elementName, text);
    return record;
}

// Sets a Bool, Double, LongLong or QString member from element text; text
// that does not convert leaves the member as it was. False for other types.
bool setScalarFromText(CHIntent &record, int type, const QString &name, const QString &text)
{
    bool parsed = false;
    if (type == QMetaType::Bool) {
        record.setBoolValue(name, parseRecordBool(text));
    } else if (type == QMetaType::Double) {
        const double value = text.toDouble(&parsed);
        if (parsed)
            record.setDoubleValue(name, value);
    } else if (type == QMetaType::LongLong) {
        const qint64 value = text.toLongLong(&parsed, 10);
        if (parsed)
            record.setLongLongValue(name, value);
    } else if (type == QMetaType::QString) {
        record.setStringValue(name, text);
    } else {
        return false;
    }
    return true;
}

// Element text converted to the type of an existing member of a registered
// class; text that does not convert leaves the member as it was.
void storeConvertedChild(CHIntent &target, const QString &name, const HSharedPtr &record,
                         const QString &text)
{
    bool parsed = false;
    const int type = target.getMemberType(name);
    if (type == QMetaType::QString) {
        storeChild(target, name, record, text);
    } else if (setScalarFromText(target, type, name, text)) {
        return;
    } else if (type == IntListTypeId) {
        const qint64 value = text.toLongLong(&parsed, 10);
        if (parsed)
            target.appendToIntList(name, value);
    } else if (type == DoubleListTypeId) {
        const double value = text.toDouble(&parsed);
        if (parsed)
            target.appendToDoubleList(name, value);
    } else if (type == BoolListTypeId) {
        const qint64 value = text.toLongLong(&parsed, 10);
        if (parsed)
            target.appendToBoolList(name, value > 0);
    } else {
        storeChild(target, name, record, text);
    }
}

// The text of a leaf element; an element inside it is an error.
bool readLeafText(QXmlStreamReader &reader, QString &text, bool &error)
{
    text = reader.readElementText();
    if (reader.hasError())
        error = true;
    return !error;
}

QString typedTypeName(int type)
{
    switch (type) {
    case QMetaType::LongLong: return QStringLiteral("LongLong");
    case QMetaType::Bool: return QStringLiteral("Bool");
    case QMetaType::Double: return QStringLiteral("Double");
    case QMetaType::QString: return QStringLiteral("String");
    case QMetaType::QStringList: return QStringLiteral("StringList");
    default: break;
    }
    if (type == IntListTypeId)
        return QStringLiteral("IntList");
    if (type == DoubleListTypeId)
        return QStringLiteral("DoubleList");
    if (type == BoolListTypeId)
        return QStringLiteral("BoolList");
    if (type == HSharedPtrTypeId)
        return kTypedElement;
    if (type == HIntentListTypeId)
        return QStringLiteral("HIntentList");
    return QString();
}

// The member type of a scalar "Type" of the typed form; 0 for the others.
int typedScalarType(const QString &typeName)
{
    for (const int type : {int(QMetaType::LongLong), int(QMetaType::Bool), int(QMetaType::Double),
                           int(QMetaType::QString)}) {
        if (typedTypeName(type) == typeName)
            return type;
    }
    return 0;
}

// The item element of each list type of the typed form, in lower case.
QString typedItemName(const QString &listType)
{
    if (listType == QLatin1String("StringList"))
        return QStringLiteral("string");
    if (listType == QLatin1String("IntList"))
        return QStringLiteral("qlonglong");
    if (listType == QLatin1String("DoubleList"))
        return QStringLiteral("double");
    if (listType == QLatin1String("BoolList"))
        return QStringLiteral("bool");
    if (listType == QLatin1String("HIntentList"))
        return QStringLiteral("chintent");
    return QString();
}

bool isXmlChar(ushort c)
{
    return c >= 0x20 ? c != 0xFFFE && c != 0xFFFF : c == '\t' || c == '\n' || c == '\r';
}

// XML cannot carry most control characters at all, not even as references,
// and a parser turns a raw carriage return into a line feed. A record text
// from elsewhere may hold either, so such a text is written in runs: the
// characters XML refuses are dropped (one of them written raw would make
// the whole document unreadable) and a carriage return goes out as a
// character reference, so it comes back. Other texts are written as they are.
void writeXmlText(QXmlStreamWriter &writer, const QString &text, bool cdata)
{
    const auto plain = [](QChar c) { return c != QLatin1Char('\r') && isXmlChar(c.unicode()); };
    if (std::all_of(text.begin(), text.end(), plain)) {
        cdata ? writer.writeCDATA(text) : writer.writeCharacters(text);
        return;
    }
    QString run;
    const auto flush = [&] {
        if (!run.isEmpty())
            cdata ? writer.writeCDATA(run) : writer.writeCharacters(run);
        run.clear();
    };
    for (const QChar c : text) {
        if (c == QLatin1Char('\r')) {
            flush();
            writer.writeEntityReference(QStringLiteral("#13"));
        } else if (isXmlChar(c.unicode())) {
            run += c;
        }
    }
    flush();
}

void writeXmlTextElement(QXmlStreamWriter &writer, const QString &name, const QString &text, bool cdata)
{
    writer.writeStartElement(name);
    writeXmlText(writer, text, cdata);
    writer.writeEndElement();
}

void writeNullTyped(QXmlStreamWriter &writer)
{
    writer.writeStartElement(kTypedElement);
    writer.writeAttribute(QStringLiteral("CType"), kNullClass);
    writer.writeEndElement();
}

template <typename List, typename Format>
void writeTypedItems(QXmlStreamWriter &writer, const QString &itemName, const List &items,
                     Format format)
{
    for (const auto &item : items)
        writer.writeTextElement(itemName, format(item));
}

// Reads the content of a typed "Member" of type CHIntent up to its end tag:
// the first nested record element is the value.
void readTypedNestedMember(QXmlStreamReader &reader, CHIntent &record, const QString &memberName,
                           bool &error, int depth)
{
    bool taken = false;
    for (;;) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (!taken && reader.name() == kTypedElement) {
                const HSharedPtr nested = CHIntent::readTypedXml(reader, kTypedElement, error, depth);
                if (error)
                    return;
                if (nested)
                    record.setHIntentValue(memberName, nested, false);
                taken = true;
            } else {
                reader.skipCurrentElement();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            return;
        } else if (isLeafToken(token)) {
            error = true;
            return;
        }
    }
}

void readTypedMember(QXmlStreamReader &reader, CHIntent &record, bool &error, int depth)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const QString type = attributes.value(QStringLiteral("Type")).toString();
    const QString name = attributes.value(QStringLiteral("Name")).toString();
    const int scalarType = typedScalarType(type);
    if (scalarType) {
        QString text;
        if (readLeafText(reader, text, error))
            setScalarFromText(record, scalarType, name, text);
    } else if (!typedItemName(type).isEmpty()) {
        CHIntent::readTypedXmlList(reader, type, kTypedMember, name, &record, error, depth);
    } else if (type == kTypedElement) {
        readTypedNestedMember(reader, record, name, error, depth);
    } else {
        reader.skipCurrentElement();
        if (reader.hasError())
            error = true;
    }
}

} // namespace

// ---- writers ----

QString CHIntent::toXml(const HSharedPtr &record, bool attributeForm)
{
    QString out;
    if (!record)
        return out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    if (attributeForm)
        writeAttributeXml(*record, writer);
    else
        writeTypedXml(*record, writer);
    return out;
}

void CHIntent::writeXmlAttributes(const CHIntent &record, QXmlStreamWriter &writer)
{
    const QStringList names = record.getMemberNames();
    for (const QString &name : names) {
        if (!name.contains(kAttrSuffix))
            continue;
        QString attribute = name;
        attribute.remove(kAttrSuffix);
        if (attribute.isEmpty())
            continue;
        writer.writeAttribute(attribute, record.findMemberValue(name)->toString());
    }
}

void CHIntent::writeAttributeXml(const CHIntent &record, QXmlStreamWriter &writer,
                                 const QString &elementName)
{
    writer.writeStartElement(elementName.isEmpty() ? record.getClassName() : elementName);
    writeXmlAttributes(record, writer);
    const QStringList names = record.getMemberNames();
    for (const QString &name : names) {
        if (isStandardMember(name) || name.contains(kAttrSuffix))
            continue;
        const QVariant &value = *record.findMemberValue(name);
        if (name.contains(kValueSuffix)) {
            writeXmlText(writer, value.toString(), false);
            continue;
        }
        const int type = value.userType();
        if (type == QMetaType::LongLong) {
            writer.writeTextElement(name, QString::number(value.toLongLong()));
        } else if (type == QMetaType::Bool) {
            writer.writeTextElement(name, boolText(value.toBool()));
        } else if (type == QMetaType::Double) {
            writer.writeTextElement(name, formatRecordDouble(value.toDouble()));
        } else if (type == QMetaType::QString) {
            writeXmlTextElement(writer, name, value.toString(), false);
        } else if (type == QMetaType::QStringList) {
            const QStringList items = value.toStringList();
            for (const QString &item : items)
                writeXmlTextElement(writer, name, item, true);
        } else if (type == IntListTypeId) {
            writeTypedItems(writer, name, value.value<IntList>(),
                            [](qint64 v) { return QString::number(v); });
        } else if (type == DoubleListTypeId) {
            writeTypedItems(writer, name, value.value<DoubleList>(), formatRecordDouble);
        } else if (type == BoolListTypeId) {
            writeTypedItems(writer, name, value.value<BoolList>(), boolText);
        } else if (type == HSharedPtrTypeId) {
            const HSharedPtr nested = value.value<HSharedPtr>();
            if (nested)
                writeAttributeXml(*nested, writer, name);
        } else if (type == HIntentListTypeId) {
            const HIntentList list = value.value<HIntentList>();
            for (const HSharedPtr &nested : list) {
                if (nested)
                    writeAttributeXml(*nested, writer, name);
            }
        }
    }
    writer.writeEndElement();
}

void CHIntent::writeTypedXml(const CHIntent &record, QXmlStreamWriter &writer)
{
    writer.writeStartElement(kTypedElement);
    writer.writeAttribute(QStringLiteral("CType"), record.getClassName());
    const QStringList names = record.getMemberNames();
    for (const QString &name : names) {
        const QVariant &value = *record.findMemberValue(name);
        const int type = value.userType();
        const QString typeName = typedTypeName(type);
        if (typeName.isEmpty())
            continue;
        writer.writeStartElement(kTypedMember);
        writer.writeAttribute(QStringLiteral("Name"), name);
        writer.writeAttribute(QStringLiteral("Type"), typeName);
        if (type == QMetaType::LongLong) {
            writer.writeCharacters(QString::number(value.toLongLong()));
        } else if (type == QMetaType::Bool) {
            writer.writeCharacters(value.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
        } else if (type == QMetaType::Double) {
            writer.writeCharacters(formatRecordDouble(value.toDouble()));
        } else if (type == QMetaType::QString) {
            writeXmlText(writer, value.toString(), true);
        } else if (type == QMetaType::QStringList) {
            const QStringList items = value.toStringList();
            for (const QString &item : items)
                writeXmlTextElement(writer, QStringLiteral("string"), item, true);
        } else if (type == IntListTypeId) {
            writeTypedItems(writer, QStringLiteral("qlonglong"), value.value<IntList>(),
                            [](qint64 v) { return QString::number(v); });
        } else if (type == DoubleListTypeId) {
            writeTypedItems(writer, QStringLiteral("double"), value.value<DoubleList>(),
                            formatRecordDouble);
        } else if (type == BoolListTypeId) {
            writeTypedItems(writer, QStringLiteral("bool"), value.value<BoolList>(), boolText);
        } else if (type == HSharedPtrTypeId) {
            const HSharedPtr nested = value.value<HSharedPtr>();
            if (nested)
                writeTypedXml(*nested, writer);
            else
                writeNullTyped(writer);
        } else if (type == HIntentListTypeId) {
            const HIntentList list = value.value<HIntentList>();
            for (const HSharedPtr &nested : list) {
                if (nested)
                    writeTypedXml(*nested, writer);
            }
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

// ---- entry points of the readers ----

HSharedPtr CHIntent::loadFromXmlFile(const QString &path)
{
    if (path.isEmpty())
        return HSharedPtr();
    QFile file(CSystemPath::resolve(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return HSharedPtr();
    QXmlStreamReader reader(&file);
    return fromXmlReader(reader, true);
}

HSharedPtr CHIntent::fromXmlString(const QString &text)
{
    if (text.isEmpty())
        return HSharedPtr();
    QXmlStreamReader reader(text);
    return fromXmlReader(reader, true);
}

HSharedPtr CHIntent::fromTypedXmlString(const QString &text)
{
    if (text.trimmed().isEmpty())
        return HSharedPtr();
    QXmlStreamReader reader(text);
    return fromXmlReader(reader, false);
}

HSharedPtr CHIntent::fromElementXmlString(const QString &text)
{
    if (text.isEmpty())
        return HSharedPtr();
    QXmlStreamReader reader(text);
    bool error = false;
    const HSharedPtr record = readElementXml(reader, QString(), nullptr, error);
    return error ? HSharedPtr() : record;
}

HSharedPtr CHIntent::fromXmlReader(QXmlStreamReader &reader, bool attributeForm)
{
    bool error = false;
    const HSharedPtr record = attributeForm ? readAttributeXml(reader, QString(), nullptr, error)
                                            : readTypedXml(reader, QString(), error);
    return error ? HSharedPtr() : record;
}

// ---- readers ----
//
// Each reader is entered on its element's start tag and returns with the
// reader on the matching end tag. A child's own end tag is consumed by the
// child's call, so the next end tag a level sees is always its own, whatever
// the children are named and whether or not white space separates them.

HSharedPtr CHIntent::readAttributeXml(QXmlStreamReader &reader, const QString &name,
                                      CHIntent *parent, bool &error, int depth)
{
    QString elementName = name;
    if (!enterElement(reader, elementName, depth, error))
        return HSharedPtr();
    const QXmlStreamAttributes attributes = reader.attributes();
    QString text;
    HSharedPtr record;
    for (;;) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (!record)
                record.reset(new CHIntent(elementName));
            readAttributeXml(reader, reader.name().toString(), record.data(), error, depth + 1);
            if (error)
                return HSharedPtr();
        } else if (token == QXmlStreamReader::Characters) {
            text += reader.text();
        } else if (token == QXmlStreamReader::EndElement) {
            break;
        } else if (isLeafToken(token)) {
            error = true;
            return HSharedPtr();
        }
    }

    if (!attributes.isEmpty()) {
        if (!record)
            record.reset(new CHIntent(elementName));
        for (const QXmlStreamAttribute &attribute : attributes)
            record->setStringValue(attribute.name().toString() + kAttrSuffix, attribute.value().toString());
        if (!text.isEmpty())
            record->setStringValue(elementName + kValueSuffix, text);
    }
    if (parent) {
        storeChild(*parent, elementName, record, text);
        return record;
    }
    if (!record)
        return textOnlyRoot(elementName, text);
    return record;
}

HSharedPtr CHIntent::readElementXml(QXmlStreamReader &reader, const QString &name,
                                    CHIntent *target, bool &error, int depth)
{
    QString elementName = name;
    if (!enterElement(reader, elementName, depth, error))
        return HSharedPtr();
    // Only the last run of character data counts as the element's text.
    QString text;
    bool inText = false;
    HSharedPtr record;
    for (;;) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Characters) {
            if (!inText)
                text.clear();
            text += reader.text();
            inText = true;
            continue;
        }
        inText = false;
        if (token == QXmlStreamReader::StartElement) {
            if (!record)
                record.reset(createInstance(elementName, true));
            readElementXml(reader, reader.name().toString(), record.data(), error, depth + 1);
            if (error)
                return HSharedPtr();
        } else if (token == QXmlStreamReader::EndElement) {
            break;
        } else if (isLeafToken(token)) {
            error = true;
            return HSharedPtr();
        }
    }

    if (target) {
        if (!target->hasMember(elementName))
            storeChild(*target, elementName, record, text);
        else
            storeConvertedChild(*target, elementName, record, text);
        return record;
    }
    if (!record)
        return textOnlyRoot(elementName, text);
    return record;
}

HSharedPtr CHIntent::readTypedXml(QXmlStreamReader &reader, const QString &name, bool &error,
                                  int depth)
{
    QString elementName = name;
    if (!enterElement(reader, elementName, depth, error))
        return HSharedPtr();
    QString className = kNullClass;
    const QXmlStreamAttributes attributes = reader.attributes();
    if (attributes.hasAttribute(QStringLiteral("CType"))) {
        className = attributes.value(QStringLiteral("CType")).toString();
        if (className == kNullClass) {
            // Skip the element so its content is not taken for the holder's.
            reader.skipCurrentElement();
            if (reader.hasError())
                error = true;
            return HSharedPtr();
        }
    }
    HSharedPtr record;
    if (elementName == kTypedElement)
        record.reset(createInstance(className, true));

    // Elements other than "Member" are walked through, not skipped; the
    // depth of those open tells this element's own end tag from theirs.
    int foreignDepth = 0;
    for (;;) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (record && reader.name() == kTypedMember) {
                readTypedMember(reader, *record, error, depth + 1);
                if (error)
                    return HSharedPtr();
            } else if (++foreignDepth > kMaxXmlDepth) {
                error = true;
                return HSharedPtr();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (foreignDepth == 0)
                break;
            --foreignDepth;
        } else if (isLeafToken(token)) {
            error = true;
            return HSharedPtr();
        }
    }
    return record;
}

void CHIntent::readTypedXmlList(QXmlStreamReader &reader, const QString &listType,
                                const QString &enclosingName, const QString &memberName,
                                CHIntent *record, bool &error, int depth)
{
    Q_UNUSED(enclosingName); // the enclosing end tag is the next one at this level
    const QString itemName = typedItemName(listType);
    QStringList texts;
    IntList ints;
    DoubleList doubles;
    BoolList bools;
    HIntentList records;
    for (;;) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement)
            break;
        if (isLeafToken(token)) {
            error = true;
            return;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (reader.name().toString().toLower() != itemName) {
            reader.skipCurrentElement();
            continue;
        }
        if (listType == QLatin1String("HIntentList")) {
            const HSharedPtr nested = readTypedXml(reader, reader.name().toString(), error, depth + 1);
            if (error)
                return;
            if (nested)
                records << nested;
            continue;
        }
        QString text;
        if (!readLeafText(reader, text, error))
            return;
        bool parsed = false;
        if (listType == QLatin1String("StringList")) {
            texts << text;
        } else if (listType == QLatin1String("IntList")) {
            const qint64 value = text.toLongLong(&parsed, 10);
            if (parsed)
                ints << value;
        } else if (listType == QLatin1String("DoubleList")) {
            const double value = text.toDouble(&parsed);
            if (parsed)
                doubles << value;
        } else {
            bools << parseRecordBool(text);
        }
    }
    if (reader.hasError()) {
        error = true;
        return;
    }
    if (!record)
        return;
    if (listType == QLatin1String("StringList"))
        record->setStringListValue(memberName, texts);
    else if (listType == QLatin1String("IntList"))
        record->setIntListValue(memberName, ints);
    else if (listType == QLatin1String("DoubleList"))
        record->setDoubleListValue(memberName, doubles);
    else if (listType == QLatin1String("BoolList"))
        record->setBoolListValue(memberName, bools);
    else
        record->setHIntentListValue(memberName, records, false);
}

// ---- walking and copying ----

HSharedPtr CHIntent::getHIntentByPath(const QStringList &names) const
{
    HSharedPtr current;
    const CHIntent *record = this;
    for (const QString &name : names) {
        bool ok = false;
        current = record->getHIntentValue(name, &ok);
        if (!ok || !current)
            return HSharedPtr();
        record = current.data();
    }
    return current;
}

bool CHIntent::copyMembersTo(const HSharedPtr &target, const QStringList &excluded) const
{
    if (!target)
        return false;
    bool copied = false;
    const QStringList names = getMemberNames();
    for (const QString &name : names) {
        if (isStandardMember(name) || name.contains(kAttrSuffix) || excluded.contains(name))
            continue;
        const int type = getMemberType(name);
        bool done = false;
        if (type == QMetaType::LongLong)
            done = target->setLongLongValue(name, getLongLongValue(name));
        else if (type == QMetaType::Bool)
            done = target->setBoolValue(name, getBoolValue(name));
        else if (type == QMetaType::Double)
            done = target->setDoubleValue(name, getDoubleValue(name));
        else if (type == QMetaType::QString)
            done = target->setStringValue(name, getStringValue(name));
        else if (type == QMetaType::QStringList)
            done = target->setStringListValue(name, getStringListValue(name));
        else if (type == IntListTypeId)
            done = target->setIntListValue(name, getIntListValue(name));
        else if (type == DoubleListTypeId)
            done = target->setDoubleListValue(name, getDoubleListValue(name));
        else if (type == BoolListTypeId)
            done = target->setBoolListValue(name, getBoolListValue(name));
        else if (type == HSharedPtrTypeId)
            done = target->setHIntentValue(name, getHIntentValue(name), true);
        else if (type == HIntentListTypeId)
            done = target->setHIntentListValue(name, getHIntentListValue(name), true);
        copied = copied || done;
    }
    return copied;
}

bool CHIntent::copyMembers(const HSharedPtr &source, const HSharedPtr &target,
                           const QStringList &excluded)
{
    if (!source)
        return false;
    return source->copyMembersTo(target, excluded);
}
