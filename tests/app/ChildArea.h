#pragma once

#include "tests/support/DeepTree.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <initializer_list>

namespace zembra::test {

// A temporary folder that stands for the user's home, settings, data, runtime and temporary
// folders of a program the test starts as a child process: the real user's settings are never
// touched. This process takes the same runtime folder while the area lives, so that the locks
// and sockets it looks at are the child's.
class ChildArea {
public:
    explicit ChildArea(std::initializer_list<const char*> moreFolders = {}) {
        for (const char* sub : {"home", "config", "data", "run", "tmp"})
            QDir().mkpath(path(QLatin1String(sub)));
        for (const char* sub : moreFolders)
            QDir().mkpath(path(QLatin1String(sub)));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        m_env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        // The child speaks English whatever the machine's language is: the tests read its words.
        // A test that wants another language sets it on top.
        for (const char* name : {"LANGUAGE", "LC_MESSAGES"})
            m_env.remove(QLatin1String(name));
        m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        m_env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", path(QStringLiteral("run")).toLocal8Bit());
    }
    ~ChildArea() {
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        RemoveDeepTree(QFile::encodeName(m_dir.path()));
    }
    ChildArea(const ChildArea&) = delete;
    ChildArea& operator=(const ChildArea&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString& relative) const {
        return m_dir.path() + QLatin1Char('/') + relative;
    }
    // The environment of the child; a test may add to it.
    QProcessEnvironment& env() { return m_env; }

    // Writes a file in the area and gives it a last-write time `age` seconds in the past, so
    // that each change has a time of its own. False when it cannot be written.
    bool write(const QString& relative, const QByteArray& bytes, int age) const {
        QFile f(path(relative));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return false;
        return f.setFileTime(QDateTime::currentDateTime().addSecs(-age),
                             QFileDevice::FileModificationTime);
    }
    // A file's bytes, or "<missing>".
    QByteArray read(const QString& relative) const {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QByteArray m_oldRuntime;
};

} // namespace zembra::test
