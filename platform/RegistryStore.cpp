#include "platform/RegistryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace zembra {

namespace {

// "\Software\Zembra Backup\" -> "software/zembra backup": the INI groups of the key.
QString groupOf(const QString& key) {
    QStringList parts;
    for (const QString& part : key.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        parts << part.toLower();
    return parts.join(QLatin1Char('/'));
}

// Value names may hold characters QSettings treats as separators; keep them inside the group.
QString valueNameOf(const QString& name) {
    QString folded = name.toLower();
    folded.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return folded;
}

// A value kept under every key so that a key without values still exists in the INI file.
const QString kKeyMarker = QStringLiteral(".key");

std::optional<qint32> toInteger(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint32 value = text->toInt(&ok);
    return ok ? std::optional<qint32>(value) : std::nullopt;
}

} // namespace

QString registryKeyPath(const QString& key) {
    return groupOf(key);
}

QString registryValuePath(const QString& key, const QString& name) {
    return groupOf(key) + QLatin1Char('/') + valueNameOf(name);
}

IniRegistryStore::IniRegistryStore(QString iniPath) : m_path(std::move(iniPath)) {}

bool IniRegistryStore::keyExists(const QString& key) const {
    QSettings ini(m_path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return false;
    const QString group = groupOf(key);
    return ini.contains(group + QLatin1Char('/') + kKeyMarker);
}

std::optional<QString> IniRegistryStore::readString(const QString& key, const QString& name) const {
    QSettings ini(m_path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return std::nullopt;
    const QVariant v = ini.value(registryValuePath(key, name));
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

std::optional<qint32> IniRegistryStore::readInteger(const QString& key, const QString& name) const {
    return toInteger(readString(key, name));
}

bool IniRegistryStore::write(const QString& key, const QString& name, const QString& value) {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSettings ini(m_path, QSettings::IniFormat);
    // A damaged file (FormatError) reads as empty but must still take new values; only a file
    // that cannot be read or written is a failure.
    if (ini.status() == QSettings::AccessError || !ini.isWritable())
        return false;
    const QString group = groupOf(key);
    ini.setValue(group + QLatin1Char('/') + kKeyMarker, 1);
    ini.setValue(registryValuePath(key, name), value);
    ini.sync();
    return ini.status() != QSettings::AccessError;
}

bool IniRegistryStore::writeString(const QString& key, const QString& name, const QString& value) {
    return write(key, name, value);
}

bool IniRegistryStore::writeInteger(const QString& key, const QString& name, qint32 value) {
    return write(key, name, QString::number(value));
}

bool IniRegistryStore::deleteValue(const QString& key, const QString& name) {
    QSettings ini(m_path, QSettings::IniFormat);
    if (ini.status() == QSettings::AccessError)
        return false;
    const QString full = registryValuePath(key, name);
    if (!ini.contains(full))
        return true;
    if (!ini.isWritable())
        return false;
    ini.remove(full);
    ini.sync();
    return ini.status() != QSettings::AccessError;
}

} // namespace zembra
