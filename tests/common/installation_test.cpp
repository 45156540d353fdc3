/*
 * Runs the CGlobal calls that set up an installation under /opt/pevra and judges them by return
 * codes, paths, files on disk and log lines. Steps within a test build on each other, so their
 * order matters.
 */
#include "platform_testsupport.h"

#include "db/dbconnectionpool.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

using Installation = InstallationRoot;

TEST_F(Installation, VersionBackupDirectoryBesideTheExecutablesDirectory)
{
    EXPECT_EQ(CGlobal::createVersionBackupDirectory(), 0);
    EXPECT_TRUE(isDirectory(QStringLiteral("/opt/pevra/6_9_0_0")));
    EXPECT_EQ(CGlobal::createVersionBackupDirectory(), 0) << "already there counts as created";
    // The count covers both calls: the second logs success too, though the directory already
    // existed.
    EXPECT_EQ(logCount("Dir created"), 2);

    CGlobal::removeDirectoryRecursively(QStringLiteral("/opt/pevra/6_9_0_0"));
    // A plain file now occupies the name, so the directory can't be created and the call returns
    // 1.
    writeFile(QStringLiteral("/opt/pevra/6_9_0_0"));
    EXPECT_EQ(CGlobal::createVersionBackupDirectory(), 1);
    EXPECT_EQ(logCount("Dir not created"), 1);
}

TEST_F(Installation, ApplicationDirectoryIsTheRunningExecutablesWithoutAReplacement)
{
    CGlobal::setApplicationDirectoryPath(QString());
    EXPECT_EQ(CGlobal::applicationDirectoryPath(), QStringLiteral(PEVRA_BINARY_DIR "/tests"));
}

TEST_F(Installation, DatabaseAndItsLogAreSetUp)
{
    EXPECT_EQ(CGlobal::initializeDatabaseAndLog(), 0);
    EXPECT_EQ(CDBConnectionPool::instance().databasePath(), QStringLiteral("/opt/pevra/vital/pevra.pdb"));
    EXPECT_TRUE(exists(QStringLiteral("/opt/pevra/vital/pevra.pdb")));
    EXPECT_TRUE(content(QStringLiteral("/opt/pevra/tmp/database.log")).contains("Database Log"));

    // Without the process-wide logger the log file is left out, nothing breaks.
    CDBConnectionPool::instance().reset();
    CGlobal::deleteGlobalLogger();
    // The first run left this file; if it stayed, the last check would fail whatever the second
    // run did.
    CGlobal::removeFile(QStringLiteral("/opt/pevra/tmp/database.log"));
    EXPECT_EQ(CGlobal::initializeDatabaseAndLog(), 0);
    EXPECT_FALSE(exists(QStringLiteral("/opt/pevra/tmp/database.log")));
}

} // namespace
