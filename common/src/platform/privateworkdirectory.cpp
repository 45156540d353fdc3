/*
 * Creates the directory under the resolved temporary path but remembers it by its unresolved one;
 * an empty m_path records failure, which makes filePath return an empty string.
 */
#include "platform/privateworkdirectory.h"

#include "logger/log.h"
#include "platform/directoryconstants.h"
#include "platform/global.h"
#include "platform/hostqueryconstants.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

CPrivateWorkDirectory::CPrivateWorkDirectory()
{
    const QString parent = CSystemPath::resolve(HOST_TEMP_PATH);
    QDir().mkpath(parent);
    // mkdtemp creates the directory exclusively, owner-only.
    QByteArray pattern = QFile::encodeName(parent + QLatin1Char('/') + PRIVATE_WORK_DIRECTORY_PREFIX + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Could not create a private work directory in %1").arg(HOST_TEMP_PATH));
        return;
    }
    // mkdtemp has replaced the X's inside pattern itself; only that last component is taken, so
    // m_path must be resolved again before it is opened.
    m_path = HOST_TEMP_PATH + QLatin1Char('/') + QFileInfo(QFile::decodeName(pattern)).fileName();
}

CPrivateWorkDirectory::~CPrivateWorkDirectory()
{
    // Keeps a failed construction from handing an empty path to the recursive removal.
    if (isValid())
        CGlobal::removeDirectoryRecursively(m_path);
}

QString CPrivateWorkDirectory::filePath(const QString &name) const
{
    return isValid() ? m_path + QLatin1Char('/') + name : QString();
}
