#pragma once
// What the component steps of the stage command share: texts and listing
// helpers.
#include "staging/stagecommandexecutorlog.h"

#include <QString>
#include <QStringList>

namespace stagecomponents {

const QString BUNDLE_PATTERN = QStringLiteral("bp*.xml");
const QString STAGE_FAILED = QStringLiteral("StageFailed");
const QString UP_TO_DATE_MESSAGE =
    QStringLiteral("Moving the firmware Install state to activated as the server is up-to-date");
const QString COPY_FAILED_MESSAGE =
    QStringLiteral("Components could not be copied to staging directory/swpackages; Staging Failed");

inline QString joinPath(const QString &directory, const QString &name)
{
    return directory + QLatin1Char('/') + name;
}

// A name from the manager's report, the controller's install set or the
// image's database that is joined to a directory: only a bare file name
// (not "", ".", "..", nothing with a "/") may become a path. The others are
// logged with what was skipped.
bool isUsableFileName(const QString &name, const QString &what);

// The files (kind File) or directories of a directory (a system path) that
// match the patterns, in listing order (name, case ignored); every entry of
// the kind for no pattern. Hidden entries are left out, as the copies leave
// them out.
QStringList listDirectory(const QString &directory, const QStringList &patterns, bool directories);

// A package's configuration directory: the file name without any ".rpm"
// (case ignored), then "_conf" (abc.rpm -> abc_conf, x.scexe ->
// x.scexe_conf).
QString configurationDirectoryName(const QString &fileName);

} // namespace stagecomponents
