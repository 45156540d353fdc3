// The stage tests' service-pack image: what the builder lays out is what
// the stage run looks for.
#include "stageimagefixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

TEST(StageImageFixture, LaysOutPackageDirectoryManagerBundleAndFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    stageimage::Image image;
    image.packageDirectory = stageimage::PackageDirectory::ZrSwpackages;
    image.files = QStringList{QStringLiteral("abc.rpm"), QStringLiteral("abc_conf/")};
    const QString root = stageimage::build(dir.path() + QStringLiteral("/sp"), image);
    ASSERT_EQ(root, dir.path() + QStringLiteral("/sp/zr/swpackages"));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/x64/trelm_bin_x64")).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/trelm810_b1.txt")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/bp012345.xml")));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/abc.rpm")).isFile());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/abc_conf")).isDir());
    EXPECT_EQ(stageimage::imageMap({{QStringLiteral("https://h/b.iso"),
                                     stageimage::hostMounted(QStringLiteral("/m"), QStringLiteral("/vmfs/volumes/sp"))}}),
              R"({"images":{"https://h/b.iso":{"fixture":"/m","host_mount":"/vmfs/volumes/sp"}}})");
}

} // namespace
