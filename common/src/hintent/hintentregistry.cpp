#include "hintent/hintent.h"

#include <QDebug>
#include <QTextCodec>

namespace {

// Created by the first registration, which may run in any unit's static
// initialiser; a plain pointer is constant-initialised, so it is valid before
// this unit's own initialisers run. Never freed: prototypes live as long as
// the process.
QHash<QString, HSharedPtr> *registry = nullptr;

} // namespace

void CHIntent::registerClass(const QString &className, const HSharedPtr &prototype)
{
    if (!registry) {
        registry = new QHash<QString, HSharedPtr>();
        registerHIntentValueTypes();
        // Record files and reports are UTF-8 whatever the host's locale says.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    }
    // A null prototype would make every create-by-name of the name crash.
    if (!prototype || registry->contains(className))
        return;
    registry->insert(className, prototype);
}

bool CHIntent::isClassRegistered(const QString &className)
{
    return registry && registry->contains(className);
}

HSharedPtr CHIntent::getRegisteredClass(const QString &className)
{
    return registry ? registry->value(className) : HSharedPtr();
}

CHIntent *CHIntent::createInstance(const QString &className, bool allowUnregistered)
{
    if (const HSharedPtr prototype = getRegisteredClass(className)) {
        CHIntent *record = prototype->create();
        if (record)
            record->setClassName(className);
        return record;
    }
    return allowUnregistered ? new CHIntent(className) : nullptr;
}

const QHash<QString, HSharedPtr> &CHIntent::registeredClasses()
{
    static const QHash<QString, HSharedPtr> none;
    return registry ? *registry : none;
}

void CHIntent::dumpRegisteredClasses()
{
    const QHash<QString, HSharedPtr> &classes = registeredClasses();
    for (auto it = classes.constBegin(); it != classes.constEnd(); ++it)
        qDebug() << it.key() << "=" << it.value()->getClassName();
}
