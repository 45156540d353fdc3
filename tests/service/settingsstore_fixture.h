#pragma once
// A settings store over a temporary root with its vital directory, a fake
// controller clock, and helpers to plant record files and read them back.
#include "logentries.h"
#include "recorddescribe.h"

#include "dataservice/jsoninterface.h"
#include "state/pevradata.h"
#include "state/pevrasettingsdata.h"
#include "state/qndata.h"
#include "state/systeminventory.h"
#include "zol/zoldatetimereader.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace settingsstore {

typedef std::vector<std::string> Entries;

// The controller's clock as a fixed text; counts the reads.
class FakeZolClock : public CZolDateTimeReader
{
public:
    QString getZolDateTime(QString &etag) override
    {
        ++reads;
        etag = QStringLiteral("clock-etag");
        return time;
    }
    QString time;
    int reads = 0;
};

// The default record of a top record class as its file reads back.
inline HSharedPtr defaultRecord(const QString &className)
{
    std::unique_ptr<CHIntent> record;
    if (className == QLatin1String(CJsonInterface::PEVRA_DATA))
        record.reset(new CPEVRAData());
    else if (className == QLatin1String(CJsonInterface::PEVRA_SETTINGS_DATA))
        record.reset(new CPEVRASettingsData());
    else if (className == QLatin1String(CJsonInterface::QN_DATA))
        record.reset(new CQNData());
    else if (className == QLatin1String(CJsonInterface::SYSTEM_INVENTORY))
        record.reset(new CSystemInventory());
    if (!record)
        return HSharedPtr();
    return CHIntent::fromJsonString(CHIntent::toJson(*record));
}

inline HSharedPtr recordFromJson(const char *json)
{
    return CHIntent::fromJsonString(QString::fromUtf8(json));
}

inline std::string writingEntry(const QString &className)
{
    return testsupport::infoEntry(QStringLiteral("Writing to Metadata in File: /opt/pevra/vital/%1.json").arg(className));
}

class SettingsStoreTest : public testsupport::MainLogTest
{
protected:
    void SetUp() override
    {
        MainLogTest::SetUp();
        root.makeDirectory(QStringLiteral("/opt/pevra/vital"));
    }

    QString vitalPath(const QString &className) const
    {
        return root.real(QStringLiteral("/opt/pevra/vital/") + className + QStringLiteral(".json"));
    }

    // The file as it is, bypassing the store and the log.
    void plant(const QString &className, const QByteArray &content) const
    {
        QFile file(vitalPath(className));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    void plant(const QString &className, const HSharedPtr &record) const
    {
        ASSERT_TRUE(record);
        plant(className, CHIntent::toJson(*record).toUtf8());
    }
    // The default record with changes made by edit, planted.
    void plantDefaults(const QString &className, const std::function<void(CHIntent &)> &edit = {}) const
    {
        const HSharedPtr record = defaultRecord(className);
        ASSERT_TRUE(record);
        if (edit)
            edit(*record);
        plant(className, record);
    }

    bool exists(const QString &className) const { return QFileInfo::exists(vitalPath(className)); }
    QByteArray fileText(const QString &className) const { return testsupport::readAll(vitalPath(className)); }
    HSharedPtr stored(const QString &className) const { return CHIntent::loadFromJsonFile(className); }
    std::string describeStored(const QString &className) const
    {
        return describeRecord(stored(className)).toStdString();
    }
    static std::string describe(const HSharedPtr &record) { return describeRecord(record).toStdString(); }
    // The record after edit, as describeRecord shows it.
    static std::string describeEdited(HSharedPtr record, const std::function<void(CHIntent &)> &edit)
    {
        if (record && edit)
            edit(*record);
        return describe(record);
    }

    FakeZolClock clock;
    CJsonInterface store{false, &clock};
};

const QString kPevraData = QLatin1String(CJsonInterface::PEVRA_DATA);
const QString kSettings = QLatin1String(CJsonInterface::PEVRA_SETTINGS_DATA);
const QString kQNData = QLatin1String(CJsonInterface::QN_DATA);
const QString kInventory = QLatin1String(CJsonInterface::SYSTEM_INVENTORY);

} // namespace settingsstore
