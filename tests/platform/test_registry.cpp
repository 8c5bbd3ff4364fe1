#include "platform/RegistryStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace zembra {
namespace {

const QString kKey = QStringLiteral("\\Software\\Zembra Backup");

// A store in a folder that does not exist yet, as on a first run.
class IniRegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString iniPath() const { return m_dir.filePath(QStringLiteral("config/registry.ini")); }

    QTemporaryDir m_dir;
};

TEST_F(IniRegistryStoreTest, ValuesSurviveIntoAFreshStore) {
    {
        IniRegistryStore store(iniPath());
        EXPECT_TRUE(
            store.writeString(kKey, QStringLiteral("CurrentLanguage"), QStringLiteral("de")));
        EXPECT_TRUE(store.writeInteger(kKey, QStringLiteral("window_x"), -120));
        EXPECT_TRUE(store.writeInteger(kKey, QStringLiteral("window_w"),
                                       std::numeric_limits<qint32>::max()));
        EXPECT_TRUE(store.writeInteger(kKey, QStringLiteral("window_y"),
                                       std::numeric_limits<qint32>::min()));
    }
    // A copy under another name cannot be served from anything this process keeps in memory: the
    // values must be in the file itself.
    const QString copy = m_dir.filePath(QStringLiteral("copy.ini"));
    ASSERT_TRUE(QFile::copy(iniPath(), copy));
    for (const QString& path : {iniPath(), copy}) {
        SCOPED_TRACE(path.toStdString());
        const IniRegistryStore store(path);
        EXPECT_EQ(store.readString(kKey, QStringLiteral("CurrentLanguage")), QStringLiteral("de"));
        EXPECT_EQ(store.readInteger(kKey, QStringLiteral("window_x")), -120);
        EXPECT_EQ(store.readInteger(kKey, QStringLiteral("window_w")),
                  std::numeric_limits<qint32>::max());
        EXPECT_EQ(store.readInteger(kKey, QStringLiteral("window_y")),
                  std::numeric_limits<qint32>::min());
    }
}

// Registry texts are arbitrary: paths, lists, characters the INI format gives a meaning to.
TEST_F(IniRegistryStoreTest, TextsComeBackExactly) {
    const QString texts[] = {
        QStringLiteral("C:\\Users\\ann\\Documents"),
        QStringLiteral("\"C:\\Program Files\\Zembra Backup\\zembra.exe\" /hide"),
        QStringLiteral("a, b, c"),
        QStringLiteral("x=y; z # not a comment"),
        QStringLiteral("  padded  "),
        QStringLiteral("[section]"),
        QStringLiteral("@Variant(\\0\\0\\0\\x7f)"),
        QStringLiteral("two\r\nlines"),
        QStringLiteral("Zürich – 東京 ✓"),
        QStringLiteral("true"),
        QString(),
    };
    {
        IniRegistryStore store(iniPath());
        int i = 0;
        for (const QString& text : texts)
            ASSERT_TRUE(store.writeString(kKey, QStringLiteral("v%1").arg(i++), text));
    }
    const IniRegistryStore store(iniPath());
    int i = 0;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const auto read = store.readString(kKey, QStringLiteral("v%1").arg(i++));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, text);
    }
}

TEST_F(IniRegistryStoreTest, MissingValuesReadAsAbsent) {
    IniRegistryStore store(iniPath());
    EXPECT_EQ(store.readString(kKey, QStringLiteral("window_x")), std::nullopt);
    EXPECT_EQ(store.readInteger(kKey, QStringLiteral("window_x")), std::nullopt);
    ASSERT_TRUE(store.writeString(kKey, QStringLiteral("CurrentLanguage"), QStringLiteral("de")));
    EXPECT_EQ(store.readString(kKey, QStringLiteral("window_x")), std::nullopt);
    // A text that is no number is not an integer value.
    EXPECT_EQ(store.readInteger(kKey, QStringLiteral("CurrentLanguage")), std::nullopt);
}

TEST_F(IniRegistryStoreTest, AKeyExistsOnceAValueIsWrittenUnderIt) {
    IniRegistryStore store(iniPath());
    EXPECT_FALSE(store.keyExists(kKey));
    ASSERT_TRUE(store.writeInteger(kKey, QStringLiteral("window_m"), 0));
    EXPECT_TRUE(store.keyExists(kKey));
    EXPECT_TRUE(IniRegistryStore(iniPath()).keyExists(kKey));
    EXPECT_TRUE(store.keyExists(QStringLiteral("SOFTWARE\\zembra backup\\")));
    EXPECT_FALSE(store.keyExists(QStringLiteral("\\Software\\Other Program")));
    // Like a registry key, it stays when its last value goes.
    ASSERT_TRUE(store.deleteValue(kKey, QStringLiteral("window_m")));
    EXPECT_TRUE(store.keyExists(kKey));
}

TEST_F(IniRegistryStoreTest, KeyPathsAndValueNamesIgnoreCase) {
    IniRegistryStore store(iniPath());
    ASSERT_TRUE(store.writeInteger(kKey, QStringLiteral("Window_X"), 5));
    EXPECT_EQ(
        store.readInteger(QStringLiteral("SOFTWARE\\ZEMBRA BACKUP"), QStringLiteral("window_x")),
        5);
    // Writing under another spelling replaces the value rather than adding a second one.
    ASSERT_TRUE(store.writeInteger(QStringLiteral("software\\zembra backup"),
                                   QStringLiteral("WINDOW_X"), 7));
    EXPECT_EQ(IniRegistryStore(iniPath()).readInteger(kKey, QStringLiteral("Window_X")), 7);
    ASSERT_TRUE(
        store.deleteValue(QStringLiteral("\\SOFTWARE\\Zembra backup"), QStringLiteral("wInDoW_x")));
    EXPECT_EQ(IniRegistryStore(iniPath()).readInteger(kKey, QStringLiteral("Window_X")),
              std::nullopt);
}

TEST_F(IniRegistryStoreTest, DeletingRemovesOnlyThatValue) {
    // Nothing to delete, not even a file: the value is gone, which is success.
    EXPECT_TRUE(IniRegistryStore(iniPath()).deleteValue(kKey, QStringLiteral("window_h")));
    {
        IniRegistryStore store(iniPath());
        ASSERT_TRUE(store.writeInteger(kKey, QStringLiteral("window_h"), 600));
        ASSERT_TRUE(store.writeInteger(kKey, QStringLiteral("window_w"), 800));
        EXPECT_TRUE(store.deleteValue(kKey, QStringLiteral("window_h")));
        EXPECT_TRUE(store.deleteValue(kKey, QStringLiteral("window_h")));
        EXPECT_TRUE(store.deleteValue(kKey, QStringLiteral("never_written")));
    }
    const IniRegistryStore store(iniPath());
    EXPECT_EQ(store.readInteger(kKey, QStringLiteral("window_h")), std::nullopt);
    EXPECT_EQ(store.readInteger(kKey, QStringLiteral("window_w")), 800);
}

// The INI reader reports damage only to the first store that reads the file in a process, so
// each check below starts on a damaged file of its own.
TEST_F(IniRegistryStoreTest, ADamagedFileReadsAsEmptyAndStillTakesValues) {
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919 + 13) % 256));
    // Fragments the parser reacts to, amid the noise.
    garbage.append("\n[software\n%%%=\\\\\\\n=@Variant(\xff\xfe\n[\n\"unterminated\n");
    garbage.append(3, '\0');
    const auto damagedFile = [&](const QString& name) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(garbage), garbage.size());
        return path;
    };
    {
        const IniRegistryStore store(damagedFile(QStringLiteral("read.ini")));
        EXPECT_FALSE(store.keyExists(kKey));
        EXPECT_EQ(store.readString(kKey, QStringLiteral("CurrentLanguage")), std::nullopt);
        EXPECT_EQ(store.readInteger(kKey, QStringLiteral("window_x")), std::nullopt);
    }
    EXPECT_TRUE(IniRegistryStore(damagedFile(QStringLiteral("delete.ini")))
                    .deleteValue(kKey, QStringLiteral("window_x")));
    // Otherwise the program could never remember the window or the language again.
    const QString path = damagedFile(QStringLiteral("write.ini"));
    EXPECT_TRUE(IniRegistryStore(path).writeInteger(kKey, QStringLiteral("window_x"), 3));
    const IniRegistryStore store(path);
    EXPECT_EQ(store.readInteger(kKey, QStringLiteral("window_x")), 3);
    EXPECT_TRUE(store.keyExists(kKey));
}

TEST_F(IniRegistryStoreTest, AStoreThatCannotBeCreatedFailsWrites) {
    const QString blocker = m_dir.filePath(QStringLiteral("not-a-folder"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    IniRegistryStore store(blocker + QStringLiteral("/config/registry.ini"));
    EXPECT_FALSE(store.writeString(kKey, QStringLiteral("CurrentLanguage"), QStringLiteral("de")));
    EXPECT_FALSE(store.writeInteger(kKey, QStringLiteral("window_x"), 1));
    EXPECT_FALSE(store.keyExists(kKey));
    EXPECT_EQ(store.readString(kKey, QStringLiteral("CurrentLanguage")), std::nullopt);
}

} // namespace
} // namespace zembra
