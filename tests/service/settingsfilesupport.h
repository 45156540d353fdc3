#pragma once
// What the export and import tests share: a metadata interface that answers
// from tables the test fills ("<namespace>.<member>") and keeps the
// inventory it is given, and a SET executor that keeps the list it is
// handed and answers as told.
#include "commands/commandexecutor.h"
#include "dataservice/pevrametadatainterface.h"
#include "hintent/hintent.h"
#include "state/zrtoolssysteminventoryns.h"

#include <QMap>
#include <QString>

namespace settingsfiletest {

class TableMetadata : public CPEVRAMetadataInterface
{
public:
    // dataService: what the base's status writes reach (none by default).
    explicit TableMetadata(CNORVAInterface *dataService = nullptr)
        : CPEVRAMetadataInterface(dataService, nullptr, false)
    {
    }

    QString getString(const QString &key, const QString &member) override
    {
        return strings.value(key + QLatin1Char('.') + member);
    }
    bool getBool(const QString &key, const QString &member) override
    {
        return bools.value(key + QLatin1Char('.') + member);
    }
    int getInt(const QString &key, const QString &member) override
    {
        return ints.value(key + QLatin1Char('.') + member);
    }
    HSharedPtr getHIntent(const QString &key, const QString &member) override
    {
        const HSharedPtr record = records.value(key + QLatin1Char('.') + member);
        return record ? HSharedPtr(record->clone()) : HSharedPtr();
    }
    int getSystemInventory(CZRToolsSystemInventoryNS &out) override
    {
        if (inventory)
            out.assign(*inventory);
        return inventory ? 0 : 1;
    }
    int setSystemInventory(const CZRToolsSystemInventoryNS &ns) override
    {
        ++inventoryStores;
        storedInventory = CHIntent::toJson(ns);
        return inventoryAnswer;
    }

    // A nested record of flags, as InstallationOptions and the like.
    void setFlags(const QString &key, std::initializer_list<std::pair<const char *, bool>> flags)
    {
        HSharedPtr record(new CHIntent());
        for (const auto &flag : flags)
            record->setBool(QLatin1String(flag.first), flag.second);
        records.insert(key, record);
    }

    QMap<QString, QString> strings;
    QMap<QString, bool> bools;
    QMap<QString, int> ints;
    QMap<QString, HSharedPtr> records;
    HSharedPtr inventory;
    int inventoryAnswer = 0;
    int inventoryStores = 0;
    QString storedInventory;
};

// Keeps the list an import hands it and answers with answer.
class KeepingSetExecutor : public CCommandExecutor
{
public:
    explicit KeepingSetExecutor(CPEVRAMetadataInterface *metadata) : CCommandExecutor(false, true, metadata) {}
    void setStringArgument(const HIntentList &parameters) override { handed = parameters; }
    int execute() override
    {
        ++runs;
        return answer;
    }
    HIntentList handed;
    int runs = 0;
    int answer = 0;
};

} // namespace settingsfiletest
