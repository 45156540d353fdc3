#pragma once
// What the tests of the application object's runs share: the installation's
// folders with the shipped default records that the start-up reads, and an
// executor that takes the place of whatever the factory built.
#include "commands/commandexecutor.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace applicationtest {

// realRoot: the real location of the test's root.
inline void layOutInstallation(const QString &realRoot)
{
    for (const char *folder : {"/opt/pevra/bin", "/opt/pevra/data", "/opt/pevra/config"})
        ASSERT_TRUE(QDir().mkpath(realRoot + QLatin1String(folder)));
    for (const char *name : {"PEVRA_Vyr10.json", "PEVRASettings.json"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(PEVRA_SOURCE_DIR "/data/") + QLatin1String(name),
                                realRoot + QStringLiteral("/opt/pevra/data/") + QLatin1String(name)));
}

// Runs nothing and answers as told.
class StandInExecutor : public CCommandExecutor
{
public:
    explicit StandInExecutor(int answer = 0) : CCommandExecutor(false, true, nullptr), m_answer(answer) {}
    int execute() override { return m_answer; }

private:
    int m_answer;
};

} // namespace applicationtest
