#pragma once
// A service-pack image for the stage tests: the medium's files in a
// directory of their own (outside the system paths), with the package
// directory ("packages" or "zr/swpackages") holding the bundle description
// "bp*.xml", the update manager (trelmcopy's layout: the build file, the
// program in "x64", its listed files), the manager's signature files and
// message registry, and the component packages a test names; and the entry
// of zolsim's image map that has the controller serve it.
//
//   stageimage::Image image;                       // packages/, new manager build
//   image.files = QStringList{"abc.rpm", "abc_conf/"};
//   const QString medium = stageimage::build(root + "/media-fixtures/sp", image);
//   sim.Op("virtual_media_images", stageimage::imageMap({{url, stageimage::hostMounted(medium, "/vmfs/volumes/sp")}}));
//
// Later stage tests extend Image with what their phase reads (the baseline
// database, more manager files).
#include "trelmcopy.h"
#include "managerimage.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stageimage {

enum class PackageDirectory { Packages, ZrSwpackages, None };

struct Image
{
    PackageDirectory packageDirectory = PackageDirectory::Packages;
    // The manager's layout; withManager false leaves the manager out.
    trelmcopy::Layout layout = trelmcopy::Layout::New;
    bool withManager = true;
    // The bundle description; an empty name leaves it out.
    QString bundleName = QStringLiteral("bp012345.xml");
    QString bundleVersion = QStringLiteral("2026.09.0");
    QString bundleRevision = QStringLiteral("A");
    // Further entries of the package directory, relative to it: a trailing
    // "/" makes a directory, anything else a file holding its own name.
    QStringList files;

    // ---- the manager's tree of an older or newer build ----
    // When given, laid out in the package directory in place of the manager
    // above (set withManager false): the manager's programs at the top and
    // in x64, the translations, the signature files, the catalogue, the
    // REST tool and driver folders of a newer build and the baseline
    // database (managerimage.h).
    std::optional<managerimage::Tree> managerTree;
};

// "packages", "zr/swpackages" or "" below the medium.
inline QString packageDirectoryName(PackageDirectory directory)
{
    switch (directory) {
    case PackageDirectory::Packages:
        return QStringLiteral("packages");
    case PackageDirectory::ZrSwpackages:
        return QStringLiteral("zr/swpackages");
    case PackageDirectory::None:
        break;
    }
    return QString();
}

inline QByteArray bundleXml(const Image &image)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<bundle>\n  <version value=\"")
        + image.bundleVersion.toUtf8() + "\" revision=\"" + image.bundleRevision.toUtf8()
        + "\"/>\n</bundle>\n";
}

// Lays the medium out in medium (a real path, created); answers the package
// directory's real path, or "" when it has none or a file could not be
// written.
inline QString build(const QString &medium, const Image &image)
{
    bool ok = QDir().mkpath(medium);
    const QString name = packageDirectoryName(image.packageDirectory);
    if (name.isEmpty())
        return QString();
    const QString root = medium + QLatin1Char('/') + name;
    ok = QDir().mkpath(root) && ok;
    if (image.withManager) {
        trelmcopy::Copy copy;
        copy.layout = image.layout;
        ok = trelmcopy::layOut(root, copy) && ok;
        for (const char *signature : {"trelm_linux64.hash", "trelm_linux64.compsig"})
            ok = trelmcopy::writeFile(root + QStringLiteral("/assets/signature/") + QLatin1String(signature),
                                      QByteArray(signature))
                 && ok;
        ok = trelmcopy::writeFile(root + QStringLiteral("/assets/TRELMRegistryEN.json"), QByteArray("{}")) && ok;
    }
    if (image.managerTree)
        ok = managerimage::layOut(root, *image.managerTree) && ok;
    if (!image.bundleName.isEmpty())
        ok = trelmcopy::writeFile(root + QLatin1Char('/') + image.bundleName, bundleXml(image)) && ok;
    for (const QString &entry : image.files) {
        const QString path = root + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1Char('/')))
            ok = QDir().mkpath(path) && ok;
        else
            ok = trelmcopy::writeFile(path, QFileInfo(entry).fileName().toUtf8()) && ok;
    }
    return ok ? root : QString();
}

// An image description of zolsim's map: the host mounts the medium by
// itself at mountPoint (a system path).
inline QJsonObject hostMounted(const QString &medium, const QString &mountPoint)
{
    QJsonObject image;
    image.insert(QStringLiteral("fixture"), medium);
    image.insert(QStringLiteral("host_mount"), mountPoint);
    return image;
}

// The arguments of zolsim's "virtual_media_images": {"images": {URL: IMAGE}}.
inline std::string imageMap(const std::vector<std::pair<QString, QJsonObject>> &images)
{
    QJsonObject map;
    for (const auto &image : images)
        map.insert(image.first, image.second);
    QJsonObject args;
    args.insert(QStringLiteral("images"), map);
    return QJsonDocument(args).toJson(QJsonDocument::Compact).toStdString();
}

// ---- component packages, for the stage's component copies ----

// The package-directory entries of one component package (an .rpm or an
// .scexe): the package, with its signature file ("abc.rpm" -> "abc.compsig",
// "x.scexe" -> "x.scexe.compsig") and its configuration directory with one
// file in it ("abc_conf/settings.cfg", "x.scexe_conf/settings.cfg") when
// asked for; for Image::files.
inline QStringList componentEntries(const QString &package, bool withSignature, bool withConfiguration)
{
    QStringList entries{package};
    const QString stem = QString(package).remove(QStringLiteral(".rpm"), Qt::CaseInsensitive);
    if (withSignature)
        entries << stem + QStringLiteral(".compsig");
    if (withConfiguration)
        entries << stem + QStringLiteral("_conf/") << stem + QStringLiteral("_conf/settings.cfg");
    return entries;
}

} // namespace stageimage
