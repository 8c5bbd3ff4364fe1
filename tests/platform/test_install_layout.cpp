// The programs find their helpers and data from where they run: installed under a prefix, from
// bin/ or from the helpers' own folder, and in a build folder where everything lies together.
#include "platform/InstallLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zembra {
namespace {

struct LayoutCase {
    const char* name;
    QStringList folders; // made under the temporary prefix
    const char* runsIn;  // the program's folder
    const char* helpers; // expected
    const char* data;    // expected
};

TEST(InstallLayoutTest, FindsTheInstalledFoldersOrStaysInTheProgramsFolder) {
    const QString bin = QStringLiteral(ZEMBRA_TEST_BINDIR);
    const QString helpers = QStringLiteral(ZEMBRA_TEST_HELPERS_DIR);
    const QString data = QStringLiteral(ZEMBRA_TEST_DATA_DIR);
    const LayoutCase cases[] = {
        {"installed, from bin/",
         {bin, helpers, data},
         ZEMBRA_TEST_BINDIR,
         ZEMBRA_TEST_HELPERS_DIR,
         ZEMBRA_TEST_DATA_DIR},
        {"installed, a helper starting the other one",
         {bin, helpers, data},
         ZEMBRA_TEST_HELPERS_DIR,
         ZEMBRA_TEST_HELPERS_DIR,
         ZEMBRA_TEST_DATA_DIR},
        {"a build folder", {QStringLiteral("build/bin")}, "build/bin", "build/bin", "build/bin"},
        {"data installed, no helpers",
         {bin, data},
         ZEMBRA_TEST_BINDIR,
         ZEMBRA_TEST_BINDIR,
         ZEMBRA_TEST_DATA_DIR},
        {"helpers installed, no data",
         {bin, helpers},
         ZEMBRA_TEST_BINDIR,
         ZEMBRA_TEST_HELPERS_DIR,
         ZEMBRA_TEST_BINDIR},
    };
    for (const LayoutCase& c : cases) {
        QTemporaryDir prefix;
        ASSERT_TRUE(prefix.isValid());
        for (const QString& folder : c.folders)
            ASSERT_TRUE(QDir(prefix.path()).mkpath(folder));
        const auto under = [&](const char* relative) {
            return prefix.path() + QLatin1Char('/') + QLatin1String(relative);
        };
        // A path as the kernel may give it, with a trailing separator.
        const InstallLayout layout = InstallLayoutFrom(under(c.runsIn) + QLatin1Char('/'));
        EXPECT_EQ(layout.helpers, under(c.helpers)) << c.name;
        EXPECT_EQ(layout.data, under(c.data)) << c.name;
    }
}

// A file where a folder should be does not count as an installation.
TEST(InstallLayoutTest, AFileInPlaceOfTheDataFolderIsNotTaken) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QDir root(prefix.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral(ZEMBRA_TEST_BINDIR)));
    const QString data = prefix.path() + QStringLiteral("/" ZEMBRA_TEST_DATA_DIR);
    ASSERT_TRUE(root.mkpath(QFileInfo(data).path()));
    QFile file(data);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QString bin = prefix.path() + QStringLiteral("/" ZEMBRA_TEST_BINDIR);
    EXPECT_EQ(InstallLayoutFrom(bin).data, bin);
}

} // namespace
} // namespace zembra
