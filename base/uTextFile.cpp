#include "base/uTextFile.h"

#include "base/uEventsLog.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"

#include <QStringDecoder>

namespace zembra {

namespace {

constexpr qsizetype kTextPiece = qsizetype(1) << 20;

} // namespace

// The piece grows as lines come and keeps its room after each pass: a short file never takes
// a mebibyte.
TTextFileWriter::TTextFileWriter(TSink sink) : m_sink(std::move(sink)) {
    m_piece += QByteArrayView("\xEF\xBB\xBF");
}

void TTextFileWriter::Line(QByteArrayView utf8) {
    if (m_error.failed())
        return;
    m_piece += utf8;
    m_piece += QByteArrayView("\r\n");
    if (m_piece.size() >= kTextPiece)
        Pass();
}

void TTextFileWriter::Pass() {
    if (!m_error.failed() && !m_piece.isEmpty())
        m_error = m_sink(m_piece);
    m_piece.resize(0); // keeps its room for the next piece
}

SystemError TTextFileWriter::Finish() {
    Pass();
    return m_error;
}

SystemError WriteTextFile(IFileSystem& fs, const QString& path,
                          const std::function<void(TTextFileWriter&)>& lines) {
    const std::unique_ptr<IReplacementWriter> file = fs.replaceFileWriter(path);
    TTextFileWriter writer([&file](QByteArrayView piece) { return file->write(piece); });
    lines(writer);
    const SystemError error = writer.Finish();
    return error.failed() ? error : file->commit();
}

QByteArray TextFileContent(const QStringList& lines) {
    QByteArray bytes;
    TTextFileWriter writer([&bytes](QByteArrayView piece) {
        bytes += piece;
        return SystemError{};
    });
    for (const QString& line : lines)
        writer.Line(line);
    writer.Finish();
    return bytes;
}

QStringList TextFileLines(const QByteArray& content) {
    QByteArrayView bytes = content;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // After the mark, a U+FEFF is the first character of a name, not a second mark to drop.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.isEmpty())
        return {};
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

bool IsWholeTextFile(const QByteArray& content) {
    if (!content.startsWith("\xEF\xBB\xBF"))
        return false;
    const QByteArrayView body = QByteArrayView(content).sliced(3);
    if (body.isEmpty())
        return true;
    // A crash can leave a block of zeros where the data had not reached the disk.
    if (!body.endsWith("\r\n") || body.contains('\0'))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(body);
    return !decoder.hasError() && !decoded.isEmpty();
}

QString KeepDamagedFileAside(const QString& path, SystemError* error) {
    const Platform& platform = Platform::current();
    const QString base = path + QStringLiteral(".damaged ") +
                         platform.clock->now().toString(QStringLiteral("yyyy-MM-dd HH;mm;ss"));
    // The move never replaces a file, so a name taken meanwhile only moves us to the next one.
    constexpr int kMaxTries = 100;
    SystemError last;
    for (int n = 1; n <= kMaxTries; ++n) {
        const QString target = n == 1 ? base : base + QStringLiteral(" (%1)").arg(n);
        last = platform.fileSystem->moveFile(path, target);
        if (!last.failed())
            return target;
        if (last.code != WinError::AlreadyExists && last.code != WinError::FileExists)
            break;
    }
    if (error)
        *error = last;
    return {};
}

bool KeepDamagedFileAsideBeforeSave(const QString& path,
                                    const std::function<QString(const QString&)>& translate) {
    if (!Platform::current().fileSystem->fileExists(path))
        return true;
    const QString keptAs = KeepDamagedFileAside(path);
    if (keptAs.isEmpty()) {
        AddEvent(translate(QStringLiteral(
                     "The damaged file could not be kept aside, so it was not written over:")) +
                 QLatin1Char(' ') + path);
        return false;
    }
    AddEvent(translate(QStringLiteral("The damaged file was kept as:")) + QLatin1Char(' ') +
             keptAs);
    return true;
}

} // namespace zembra
