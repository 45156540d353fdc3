// Phase C of the stage run: which copy runs, the manager's stage run on the
// time left, the outcomes and the stage record.
#include "stagecomponents_fixture.h"

#include "staging/builtinpackagelist.h"
#include "staging/stagecomponentsupport.h"

#include <gtest/gtest.h>

using namespace stagetest;

namespace {

const char *const NEWER_APPLICABLE = R"({"stage": {"exit": 0, "inventory": {"applicable": [
    {"filename": "a.rpm", "name": "Name A", "type": "Firmware"},
    {"filename": "b.rpm", "type": "Software"}]}}})";

std::string text(const QString &value)
{
    return value.toStdString();
}

} // namespace

class StageComponents : public StageComponentsTest
{
};

TEST_F(StageComponents, NewerBuildStagesTheApplicablePackagesWithTheirFilesAndStoresTheStageRecord)
{
    image({"a.rpm", "a.compsig", "a_conf/", "a_conf/settings.cfg", "b.rpm", "c.rpm", "c_conf/"});
    managerCopy(trelmcopy::Layout::New);
    scenario(NEWER_APPLICABLE);
    auto run = context(true, true);
    advance(630000);

    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor()->stageComponents(*run), Success) << logText();
    const QString shown = QString::fromStdString(console.take());

    EXPECT_EQ(settingText(SETTINGS_NS, "RequestStatus"), "Staged");
    EXPECT_EQ(settingText(SETTINGS_NS, "MessageID"), "Success");
    EXPECT_EQ(stageRuns(), 1u);
    EXPECT_TRUE(shown.contains("Staging a.rpm : Name A\n")) << text(shown);
    EXPECT_TRUE(shown.contains("Staging b.rpm\n"));
    EXPECT_EQ(progress(), "PEVRA.6.9.0.LaunchTRELMStaging args= split\nPEVRA.6.9.0.StageComponent args=a.rpm,b.rpm whole\n");
    EXPECT_EQ(text(staged().join(' ')), "a.compsig a.rpm a_conf a_conf/settings.cfg b.rpm bp012345.xml");
    EXPECT_EQ(settingText(SETTINGS_NS, "UriBaselineVersion"), "2026.09.0 A");

    ASSERT_EQ(metadata.inventories.size(), 1);
    const HSharedPtr inventory = metadata.inventories.first();
    EXPECT_EQ(inventory->getHIntentList(QStringLiteral("ComponentInventory")).size(), 2);
    EXPECT_EQ(text(inventory->getString(QStringLiteral("ZolVersion"))), "Zol5 2.30");
    EXPECT_EQ(text(inventory->getString(QStringLiteral("StageStartTime"))), "20261226235930");
    // Across midnight: the end carries the next day's date.
    EXPECT_EQ(text(inventory->getString(QStringLiteral("StageEndTime"))), "20261227001000");
    EXPECT_EQ(inventory->getLongLong(QStringLiteral("TotalStageTimeInSecs")), 630);
    EXPECT_EQ(text(inventory->getString(QStringLiteral("BundleVersion"))), "2026.09.0 A");
    EXPECT_TRUE(inventory->getString(QStringLiteral("OSVersion")).startsWith(QLatin1String("VMware ESXi")));
}
