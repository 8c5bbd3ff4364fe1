#include "platform/HostNames.h"
#include "platform/PathDialect.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace zembra {

inline void PrintTo(const DriveMapping& d, std::ostream* os) {
    *os << QString(d.letter).toStdString() << ":=" << d.hostRoot.toStdString();
}

namespace {

TEST(PathDialect, StripsExtendedLengthPrefixes) {
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("\\\\?\\C:\\x"), QStringLiteral("C:\\x")},
        {QStringLiteral("\\\\?\\UNC\\server\\share\\x"), QStringLiteral("\\\\server\\share\\x")},
        {QStringLiteral("\\\\?\\unc\\server\\share"), QStringLiteral("\\\\server\\share")},
        {QStringLiteral("\\\\server\\share\\x"), QStringLiteral("\\\\server\\share\\x")},
        {QStringLiteral("C:\\x"), QStringLiteral("C:\\x")},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stripExtendedLengthPrefix(c.in), c.out) << c.in.toStdString();
}

// Every value that comes from outside (set names, the start flag, catalogue entries) is
// judged by these before anything is deleted, renamed or written with it.
TEST(PathDialect, NamesAndRelativePathsFromOutsideStayInsideTheirFolder) {
    struct Case {
        const char16_t* value;
        bool name;
        bool path;
    };
    const Case cases[] = {
        {u"src", true, true},
        {u"2026-12-07 10;00;07 (Full)", true, true},
        {u"a..b", true, true},
        {u"...", true, true},
        {u" ", true, true},
        {u"10\uF03A30 notes.txt", true, true},
        {u"src\\d1\\a.txt", false, true},
        {u"a..b\\.hidden", false, true},
        {u"", false, false},
        {u".", false, false},
        {u"..", false, false},
        {u"..\\..\\x", false, false},
        {u"src\\..\\..\\x", false, false},
        {u"a\\..\\..\\x", false, false},
        {u".\\x", false, false},
        {u"src\\.", false, false},
        {u"C:", false, false},
        {u"E:", false, false},
        {u"D:x", false, false},
        {u"C:\\x", false, false},
        {u"\\\\?\\C:\\x", false, false},
        {u"\\\\srv\\s\\x", false, false},
        {u"\\x", false, false},
        {u"x\\", false, false},
        {u"a\\\\b", false, false},
        {u"/etc/passwd", false, false},
        {u"a/../../b", false, false},
        {u"src\\file:stream", false, false},
        {u"a\nb", false, false},
        {u"a|b", false, false},
    };
    for (const Case& c : cases) {
        const QString value = QString::fromUtf16(c.value);
        EXPECT_EQ(isSingleName(value), c.name) << value.toStdString();
        EXPECT_EQ(isContainedRelativePath(value, false), c.path) << value.toStdString();
    }
    EXPECT_TRUE(isContainedRelativePath(QString(), true));
}

// Every name the host can hold reads as a valid dialect name and writes back as its bytes.
TEST(HostNames, MapToTheDialectAndBackByteForByte) {
    struct Case {
        QByteArray host;
        QString dialect;
    };
    const Case cases[] = {
        {"plain.txt", QStringLiteral("plain.txt")},
        {"10:30 notes.txt", QStringLiteral("10\uF03A30 notes.txt")},
        {"quote\"name.txt", QStringLiteral("quote\uF022name.txt")},
        {"back\\slash", QStringLiteral("back\uF05Cslash")},
        {"a*b?c<d>e|f", QStringLiteral("a\uF02Ab\uF03Fc\uF03Cd\uF03Ee\uF07Cf")},
        {"new\nline\ttab", QStringLiteral("new\uF00Aline\uF009tab")},
        {"caf\xc3\xa9", QStringLiteral("caf\u00e9")},
        {"emoji \xf0\x9f\x98\x80", QStringLiteral("emoji \U0001F600")},
        {"latin1 \xe9t\xe9", QStringLiteral("latin1 \uF0E9t\uF0E9")},
        {"cut \xe2\x82", QStringLiteral("cut \uF0E2\uF082")},
        {"overlong \xc0\xaf", QStringLiteral("overlong \uF0C0\uF0AF")},
        {"surrogate \xed\xa0\x80", QStringLiteral("surrogate \uF0ED\uF0A0\uF080")},
        // The mapping's own code points on the host are taken byte by byte.
        {"pua \xef\x80\xba", QStringLiteral("pua \uF0EF\uF080\uF0BA")},
        {"/home/ann/a:b", QStringLiteral("/home/ann/a\uF03Ab")},
    };
    for (const Case& c : cases) {
        const QString dialect = hostToDialect(c.host);
        EXPECT_EQ(dialect, c.dialect) << c.host.toStdString();
        EXPECT_EQ(dialectToHost(dialect), c.host) << c.host.toStdString();
    }
    // Every single byte and every pair of bytes comes back as it was.
    for (int a = 1; a < 256; ++a) {
        for (int b = 0; b < 256; b += (a % 7) + 1) {
            QByteArray host(1, char(a));
            if (b != 0)
                host.append(char(b));
            if (host.contains('/'))
                continue;
            const QString dialect = hostToDialect(host);
            ASSERT_EQ(dialectToHost(dialect), host) << a << ' ' << b;
            ASSERT_TRUE(isSingleName(dialect) || host == "." || host == "..") << a << ' ' << b;
        }
    }
}

// A share stores what a Windows name cannot hold in the mapped form; the dots and blanks that end
// a name go mapped too, since a Windows server drops them.
TEST(HostNames, ShareNamesKeepTheMappedFormAndComeBack) {
    struct Case {
        QString dialect;
        QByteArray share;
    };
    const Case cases[] = {
        {QStringLiteral("plain.txt"), "plain.txt"},
        {QStringLiteral("10\uF03A30 notes.txt"), "10\xef\x80\xba"
                                                 "30 notes.txt"},
        {QStringLiteral("bad \uF0FF byte"), "bad \xef\x83\xbf byte"},
        {QStringLiteral("ends in dot."), "ends in dot\xef\x80\xae"},
        {QStringLiteral("ends. in blanks  "), "ends. in blanks\xef\x80\xa0\xef\x80\xa0"},
        {QStringLiteral("..."), "\xef\x80\xae\xef\x80\xae\xef\x80\xae"},
        {QStringLiteral("caf\u00e9"), "caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dialectToShare(c.dialect), c.share) << c.share.toStdString();
        EXPECT_EQ(shareToDialect(c.share.constData(), c.share.size()), c.dialect)
            << c.share.toStdString();
    }
    // What a share lists that a dialect name cannot hold is mapped as for host names.
    EXPECT_EQ(shareToDialect("a:b", 3), QStringLiteral("a\uF03Ab"));
}

// The join that CombinePath checks: names the program makes itself (a log stamp, a job name)
// are joined as they are, and the name after the last backslash is the file name.
TEST(PathDialect, JoinPathAndFileNameOf) {
    EXPECT_EQ(JoinPath(QStringLiteral("C:\\logs\\"), QStringLiteral("a|b.txt")),
              QStringLiteral("C:\\logs\\a|b.txt"));
    EXPECT_THROW(CombinePath(QStringLiteral("C:\\logs"), QStringLiteral("a|b.txt")), TPathError);
    const std::pair<const char*, const char*> names[] = {
        {"C:\\a\\b.txt", "b.txt"}, {"C:\\a\\", ""}, {"b.txt", "b.txt"}, {"\\\\srv\\s", "s"}};
    for (const auto& [path, name] : names)
        EXPECT_EQ(fileNameOf(QString::fromUtf8(path)), QString::fromUtf8(name)) << path;
}

TEST(PathDialect, DriveLetterOfAnyDrivePathInUpperCase) {
    struct Case {
        QString path;
        QChar letter;
    };
    const Case cases[] = {
        {QStringLiteral("C:\\x"), QLatin1Char('C')},
        {QStringLiteral("e:"), QLatin1Char('E')},
        {QStringLiteral("\\\\?\\d:\\y"), QLatin1Char('D')},
        {QStringLiteral("\\\\server\\share"), QChar()},
        {QStringLiteral("\\\\?\\UNC\\server\\share"), QChar()},
        {QStringLiteral("x\\y"), QChar()},
        {QStringLiteral("1:\\x"), QChar()},
        {QStringLiteral("C"), QChar()},
        {QString(), QChar()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(driveLetterOf(c.path), c.letter) << c.path.toStdString();
}

// C: on "/" and on a temporary folder, E: always on a temporary folder: the same Windows paths
// must land in the right host folders either way.
class DriveTableTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_c.isValid());
        ASSERT_TRUE(m_e.isValid());
        m_cRoot = GetParam() ? m_c.path() : QStringLiteral("/");
        m_table = DriveTable({{QLatin1Char('C'), m_cRoot}, {QLatin1Char('E'), m_e.path()}});
    }

    // "@C/x" and "@E/x" stand for a path below the drive's host folder; "@C" alone for the folder.
    QString expand(QString host) const {
        if (host.startsWith(QLatin1String("@C")))
            return joined(m_cRoot, host.mid(2));
        if (host.startsWith(QLatin1String("@E")))
            return joined(m_e.path(), host.mid(2));
        return host;
    }

    static QString joined(const QString& root, const QString& rest) {
        if (rest.isEmpty())
            return root;
        return root == QLatin1String("/") ? rest : root + rest;
    }

    QTemporaryDir m_c;
    QTemporaryDir m_e;
    QString m_cRoot;
    DriveTable m_table;
};

TEST_P(DriveTableTest, WindowsPathsMapToTheirDriveFolder) {
    struct Case {
        QString windows;
        QString host;    // empty: no drive maps the path
        bool roundTrips; // toWindows(host) gives the Windows path back as written
    };
    const Case cases[] = {
        {QStringLiteral("C:\\Users\\ann"), QStringLiteral("@C/Users/ann"), true},
        {QStringLiteral("c:\\Users\\ann"), QStringLiteral("@C/Users/ann"), false},
        {QStringLiteral("E:\\x"), QStringLiteral("@E/x"), true},
        {QStringLiteral("e:\\x\\y"), QStringLiteral("@E/x/y"), false},
        {QStringLiteral("C:\\"), QStringLiteral("@C"), true},
        {QStringLiteral("C:"), QStringLiteral("@C"), false},
        {QStringLiteral("E:"), QStringLiteral("@E"), false},
        {QStringLiteral("\\\\?\\C:\\x"), QStringLiteral("@C/x"), false},
        {QStringLiteral("\\\\?\\E:\\Backup Set\\2026"), QStringLiteral("@E/Backup Set/2026"),
         false},
        // Dot components resolve inside the drive and never climb out of its folder.
        {QStringLiteral("E:\\x\\..\\y\\.\\z"), QStringLiteral("@E/y/z"), false},
        {QStringLiteral("E:\\..\\..\\etc\\passwd"), QStringLiteral("@E/etc/passwd"), false},
        {QStringLiteral("E:\\x\\..\\.."), QStringLiteral("@E"), false},
        {QStringLiteral("E:\\.hidden\\..x"), QStringLiteral("@E/.hidden/..x"), true},
        {QStringLiteral("\\\\?\\UNC\\server\\share\\x"), QString(), false},
        {QStringLiteral("\\\\server\\share\\x"), QString(), false},
        {QStringLiteral("Users\\ann"), QString(), false},
        {QStringLiteral("\\Users\\ann"), QString(), false},
        {QStringLiteral("Z:\\x"), QString(), false},
        {QString(), QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows.toStdString());
        const QString host = m_table.toHost(c.windows);
        EXPECT_EQ(host, c.host.isEmpty() ? QString() : expand(c.host));
        if (c.roundTrips) {
            EXPECT_EQ(m_table.toWindows(host), c.windows);
        }
    }
}

TEST_P(DriveTableTest, LongPathsRoundTrip) {
    QString windows = QStringLiteral("C:");
    while (windows.size() < 300)
        windows += QStringLiteral("\\folder ä%1").arg(windows.size());
    const QString host = m_table.toHost(windows);
    ASSERT_FALSE(host.isEmpty());
    EXPECT_GE(host.size(), 290);
    EXPECT_EQ(m_table.toWindows(host), windows);
    EXPECT_EQ(m_table.toHost(QStringLiteral("\\\\?\\") + windows), host);
}

INSTANTIATE_TEST_SUITE_P(CDrive, DriveTableTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "OnTemporaryFolder" : "OnRoot";
                         });

TEST(DriveTable, ToWindowsPicksTheDriveThatHoldsThePathMostClosely) {
    QTemporaryDir e;
    ASSERT_TRUE(e.isValid());
    const QString eRoot = e.path();
    const DriveMapping c{QLatin1Char('C'), QStringLiteral("/")};
    const DriveMapping ed{QLatin1Char('E'), eRoot};
    // The order of the table must not matter.
    for (const DriveTable& table : {DriveTable({c, ed}), DriveTable({ed, c})}) {
        EXPECT_EQ(table.toWindows(eRoot + QStringLiteral("/y")), QStringLiteral("E:\\y"));
        EXPECT_EQ(table.toWindows(eRoot + QStringLiteral("/y/z/")), QStringLiteral("E:\\y\\z"));
        EXPECT_EQ(table.toWindows(eRoot), QStringLiteral("E:\\"));
        // A sibling whose name merely begins with E:'s folder name is not on E:.
        const QString sibling = eRoot + QStringLiteral("y");
        EXPECT_EQ(table.toWindows(sibling),
                  QStringLiteral("C:") +
                      QString(sibling).replace(QLatin1Char('/'), QLatin1Char('\\')));
        EXPECT_EQ(table.toWindows(QStringLiteral("/")), QStringLiteral("C:\\"));
        EXPECT_EQ(table.toWindows(QStringLiteral("relative/path")), QString());
    }
    // Without a drive on "/", a path outside every drive has no Windows form.
    const DriveTable onlyE({ed});
    EXPECT_EQ(onlyE.toWindows(QStringLiteral("/etc/passwd")), QString());
    EXPECT_EQ(onlyE.toHost(QStringLiteral("C:\\x")), QString());
}

// A drive plugged in after the start gets a free letter; the letters handed out keep their
// folders, whatever the order of the media now.
TEST(DriveTable, MediaMountedLaterGetFreeLettersAndNoneMoves) {
    const auto S = [](const char* text) { return QString::fromUtf8(text); };
    const DriveTable start({{QLatin1Char('C'), S("/")},
                            {QLatin1Char('D'), S("/media/ann/B")},
                            {QLatin1Char('F'), S("/srv/f")}});
    const DriveTable later =
        start.withMedia({S("/media/ann/A"), S("/media/ann/B"), S("/media/ann/C")});
    EXPECT_EQ(later.drives(), (QList<DriveMapping>{{QLatin1Char('C'), S("/")},
                                                   {QLatin1Char('D'), S("/media/ann/B")},
                                                   {QLatin1Char('F'), S("/srv/f")},
                                                   {QLatin1Char('E'), S("/media/ann/A")},
                                                   {QLatin1Char('G'), S("/media/ann/C")}}));
    EXPECT_EQ(later.withMedia({S("/media/ann/C")}), later);
}

TEST(DriveTable, ParseReadsTheDrivesAndKeepsCOnRoot) {
    QTemporaryDir e;
    QTemporaryDir c;
    ASSERT_TRUE(e.isValid());
    ASSERT_TRUE(c.isValid());
    const DriveMapping cOnRoot{QLatin1Char('C'), QStringLiteral("/")};
    const DriveMapping eOnTemp{QLatin1Char('E'), e.path()};
    struct Case {
        QString text;
        QList<DriveMapping> drives;
    };
    const Case cases[] = {
        {QStringLiteral("C:=/;E:=") + e.path(), {cOnRoot, eOnTemp}},
        // C: is always there, so the known folders have a drive.
        {QStringLiteral("E:=") + e.path(), {cOnRoot, eOnTemp}},
        {QStringLiteral(" e: = ") + e.path() + QStringLiteral("/;"), {cOnRoot, eOnTemp}},
        {QStringLiteral("C:=") + c.path(), {{QLatin1Char('C'), c.path()}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text.toStdString());
        DriveTable table;
        QString error;
        ASSERT_TRUE(DriveTable::parse(k.text, table, error)) << error.toStdString();
        EXPECT_EQ(table.drives(), k.drives);
        EXPECT_TRUE(error.isEmpty());
    }
}

TEST(DriveTable, ParseNamesTheFaultInOneLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    const QString file = dir.filePath(QStringLiteral("plain-file"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        QString text;
        QString named; // what the message must quote so that the user finds the fault
    };
    const Case cases[] = {
        {QStringLiteral("E:") + folder, QStringLiteral("E:") + folder},  // no "="
        {QStringLiteral("EE:=") + folder, QStringLiteral("EE:")},        // bad letter
        {QStringLiteral("1:=") + folder, QStringLiteral("1:")},          // bad letter
        {QStringLiteral("E=") + folder, QStringLiteral("E=")},           // no colon
        {QStringLiteral("E:="), QStringLiteral("E:=")},                  // no folder
        {QStringLiteral("E:=srv/backup"), QStringLiteral("srv/backup")}, // relative
        {QStringLiteral("E:=") + folder + QStringLiteral("/gone"), QStringLiteral("/gone")},
        {QStringLiteral("E:=") + file, QStringLiteral("plain-file")}, // not a folder
        {QStringLiteral("E:=/;e:=") + folder, QStringLiteral("E:")},  // twice
        {QStringLiteral("C:=/;c:=/"), QStringLiteral("C:")},          // twice
        {QString(), QStringLiteral("ZEMBRA_DRIVES")},                 // empty
        {QStringLiteral(";;"), QStringLiteral("ZEMBRA_DRIVES")},      // empty
    };
    const DriveTable before({{QLatin1Char('C'), QStringLiteral("/")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        DriveTable table = before;
        QString error;
        EXPECT_FALSE(DriveTable::parse(c.text, table, error));
        EXPECT_TRUE(error.contains(c.named)) << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1Char('\n'))) << error.toStdString();
        EXPECT_EQ(table, before);
    }
}

TEST(DriveTable, HostDefaultPutsCOnRootAndMediaOnTheNextLetters) {
    const DriveTable table = DriveTable::hostDefault();
    ASSERT_FALSE(table.drives().isEmpty());
    EXPECT_EQ(table.drives().front(), (DriveMapping{QLatin1Char('C'), QStringLiteral("/")}));
    char16_t expected = u'D';
    for (qsizetype i = 1; i < table.drives().size(); ++i)
        EXPECT_EQ(table.drives()[i].letter, QChar(expected++));
}

// Sets ZEMBRA_DRIVES for one test and puts the caller's value back afterwards.
class DriveEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_wasSet = qEnvironmentVariableIsSet(kName);
        m_saved = qgetenv(kName);
    }
    void TearDown() override {
        if (m_wasSet)
            qputenv(kName, m_saved);
        else
            qunsetenv(kName);
    }
    static void set(const QString& value) { qputenv(kName, value.toUtf8()); }

    static constexpr const char* kName = "ZEMBRA_DRIVES";
    bool m_wasSet = false;
    QByteArray m_saved;
};

TEST_F(DriveEnvironmentTest, ABadTableWarnsAndFallsBackToTheDefault) {
    set(QStringLiteral("E:=srv/backup"));
    QString warning;
    const DriveTable table = DriveTable::fromEnvironment(&warning);
    EXPECT_EQ(table, DriveTable::hostDefault());
    EXPECT_TRUE(warning.contains(QLatin1String("srv/backup"))) << warning.toStdString();
    EXPECT_FALSE(warning.contains(QLatin1Char('\n')));
    // Without a place for the warning the fallback still happens.
    EXPECT_EQ(DriveTable::fromEnvironment(nullptr), DriveTable::hostDefault());
}

TEST_F(DriveEnvironmentTest, ASoundTableReplacesTheDefault) {
    QTemporaryDir e;
    ASSERT_TRUE(e.isValid());
    set(QStringLiteral("E:=") + e.path());
    QString warning;
    const DriveTable table = DriveTable::fromEnvironment(&warning);
    EXPECT_TRUE(warning.isEmpty()) << warning.toStdString();
    EXPECT_EQ(table.drives(), (QList<DriveMapping>{{QLatin1Char('C'), QStringLiteral("/")},
                                                   {QLatin1Char('E'), e.path()}}));
}

TEST_F(DriveEnvironmentTest, NoTableGivesTheDefaultSilently) {
    qunsetenv(kName);
    QString warning;
    EXPECT_EQ(DriveTable::fromEnvironment(&warning), DriveTable::hostDefault());
    EXPECT_TRUE(warning.isEmpty());
}

} // namespace
} // namespace zembra
