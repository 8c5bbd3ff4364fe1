#pragma once

#include <QDir>
#include <QWidget>

namespace zembra::test {

// The repository's screenshot script asks the window tests for pictures of their windows.
inline void SaveScreenshotIfAsked(QWidget& window, const char* name) {
    const QString dir = qEnvironmentVariable("ZEMBRA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    window.grab().save(QDir(dir).filePath(QString::fromUtf8(name) + QStringLiteral(".png")));
}

} // namespace zembra::test
