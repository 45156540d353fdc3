#pragma once
// The update manager's part of a service-pack image for the tests: the
// manager directory of an older build (build number below 800, "zrtrelm_"
// names) or a newer one ("trelm_" names, with "x64/rest" and
// "x64/kivodriver"), its hash lists and signatures in "assets/signature",
// the message catalogue "assets/TRELMRegistryEN.json", the baseline
// database "db/BaselineDB.pdb", and the manager checksum list the file check
// of the staged manager accepts.
//
//   managerimage::Tree tree;                       // newer build, runnable
//   managerimage::layOut(imageRootReal, tree);
//   managerimage::writeChecksumList(builtInDirReal, tree);
#include "baselinedatabase.h"
#include "trelmcopy.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace managerimage {

enum class Build { Older, Newer };

struct Tree
{
    Build build = Build::Newer;
    // The program in "x64" runs the update-manager stand-in (sim/bin/trelm);
    // without it, the program is a plain file of fixed content.
    bool runnableProgram = true;
    // Without any manager program in "x64".
    bool withProgram = true;
    // The names of "assets/signature" (all four by default). The file check
    // of the staged manager refuses a staging directory that holds either
    // hash list, so a run meant to pass it leaves those two out.
    QStringList signatureFiles = {QStringLiteral("trelm_linux64.hash"), QStringLiteral("trelm_linux64.compsig"),
                                  QStringLiteral("trelm_aggr_linux64.hash"), QStringLiteral("trelm_aggr_linux64.compsig")};
    bool withRegistry = true;
    bool withBundleDescription = true;
    // "db/BaselineDB.pdb" when given.
    std::optional<baselinedatabase::Database> database;
};

inline bool isNewer(const Tree &tree)
{
    return tree.build == Build::Newer;
}

inline QString buildFile(const Tree &tree)
{
    return isNewer(tree) ? QStringLiteral("trelm810_b12.txt") : QStringLiteral("zrtrelm750_b45.txt");
}

// The version the file check reads from the build file's name, and the
// checksum list it looks for.
inline QString checksumListName(const Tree &tree)
{
    return isNewer(tree) ? QStringLiteral("trelm810.sha512") : QStringLiteral("trelm750.sha512");
}

inline QString programName(const Tree &tree)
{
    return trelmcopy::programName(isNewer(tree) ? trelmcopy::Layout::New : trelmcopy::Layout::Old);
}

// The manager's own files (the top level and "x64" alike), the build file
// aside.
inline QStringList managerFiles(const Tree &tree)
{
    const QString prefix = isNewer(tree) ? QStringLiteral("trelm_") : QStringLiteral("zrtrelm_");
    return {QStringLiteral("gatherlogs.sh"), QStringLiteral("zroncfg"), QStringLiteral("libzroncfg64.so"),
            prefix + QStringLiteral("drop_table_x64"), prefix + QStringLiteral("migration_x64"),
            prefix + QStringLiteral("service_x64")};
}

inline QStringList remainingFiles()
{
    return {QStringLiteral("lumi_cn.qm"), QStringLiteral("lumi_en.qm"), QStringLiteral("lumi_ja.qm"),
            QStringLiteral("masterdependency.xml"), QStringLiteral("platformdependency.xml")};
}

inline QStringList restToolFiles()
{
    return {QStringLiteral("zolrest_kivo.so"), QStringLiteral("zolrest"), QStringLiteral("zolrest.conf"),
            QStringLiteral("redfish.conf")};
}

// Files of the manager directory that no copy of the stage takes.
inline std::vector<QString> filesLeftBehind(const Tree &tree)
{
    std::vector<QString> files = {QStringLiteral("trelm_extra_tool"), QStringLiteral("x64/other_x64"),
                                  QStringLiteral("assets/signature/readme.txt")};
    if (isNewer(tree))
        files.push_back(QStringLiteral("x64/rest/notes.txt"));
    return files;
}

// Every file of the tree with its place below the manager directory and its
// content.
struct File
{
    QString path;
    QByteArray content;
};

inline std::vector<File> files(const Tree &tree)
{
    std::vector<File> out;
    auto add = [&out](const QString &path) { out.push_back({path, path.toUtf8() + '\n'}); };
    for (const QString &name : managerFiles(tree)) {
        add(name);
        add(QStringLiteral("x64/") + name);
    }
    add(programName(tree));
    if (tree.withProgram) {
        const QString program = QStringLiteral("x64/") + programName(tree);
        if (tree.runnableProgram)
            out.push_back({program, trelmcopy::wrapperScript(isNewer(tree) ? trelmcopy::Layout::New : trelmcopy::Layout::Old)});
        else
            add(program);
    }
    add(buildFile(tree));
    for (const QString &name : remainingFiles())
        add(name);
    for (const QString &name : tree.signatureFiles)
        add(QStringLiteral("assets/signature/") + name);
    if (tree.withRegistry)
        out.push_back({QStringLiteral("assets/TRELMRegistryEN.json"), QByteArray("{\"Messages\": {}}\n")});
    if (tree.withBundleDescription)
        out.push_back({QStringLiteral("bp001234.xml"),
                       QByteArray("<bundle><version value=\"2026.12.0\" revision=\"A\"/></bundle>\n")});
    if (isNewer(tree)) {
        for (const QString &name : restToolFiles())
            add(QStringLiteral("x64/rest/") + name);
        add(QStringLiteral("x64/kivodriver/kivo.ko"));
        add(QStringLiteral("x64/kivodriver/firmware/kivo.bin"));
    }
    for (const QString &path : filesLeftBehind(tree))
        add(path);
    return out;
}

// Lays the tree out in the manager directory (a real path), every file
// readable and writable by its owner only, as an image mount shows them;
// false when a file could not be written.
inline bool layOut(const QString &managerDirectory, const Tree &tree)
{
    bool ok = QDir().mkpath(managerDirectory);
    for (const File &file : files(tree))
        ok = trelmcopy::writeFile(managerDirectory + QLatin1Char('/') + file.path, file.content) && ok;
    if (tree.database) {
        QDir().mkpath(managerDirectory + QStringLiteral("/db"));
        ok = baselinedatabase::write(managerDirectory + QStringLiteral("/db/BaselineDB.pdb"), *tree.database) && ok;
    }
    return ok;
}

// The files the stage has copied when it checks the staged manager (the
// translations, dependency lists and drivers follow after the check), as
// paths below the staging directory.
inline QStringList checkedFiles(const Tree &tree)
{
    QStringList paths;
    for (const QString &name : managerFiles(tree) + QStringList{programName(tree)})
        paths << name << QStringLiteral("x64/") + name;
    paths << buildFile(tree);
    if (isNewer(tree)) {
        for (const QString &name : restToolFiles())
            paths << QStringLiteral("x64/rest/") + name;
    }
    if (!tree.withProgram)
        paths.removeAll(QStringLiteral("x64/") + programName(tree));
    return paths;
}

// The checksum list of the checked files in sha512sum's format, relative to
// the staging directory, written as checksumListName(tree) into directory
// (a real path: the program's built-in files). With tamperedFile, that
// file's line carries a wrong checksum.
inline bool writeChecksumList(const QString &directory, const Tree &tree, const QString &tamperedFile = QString())
{
    const QStringList checked = checkedFiles(tree);
    QByteArray list;
    for (const File &file : files(tree)) {
        if (!checked.contains(file.path))
            continue;
        QByteArray digest = QCryptographicHash::hash(file.content, QCryptographicHash::Sha512).toHex();
        if (file.path == tamperedFile)
            digest = QByteArray(digest.size(), '0');
        list += digest + "  " + file.path.toUtf8() + '\n';
    }
    QDir().mkpath(directory);
    return trelmcopy::writeFile(directory + QLatin1Char('/') + checksumListName(tree), list);
}

} // namespace managerimage
