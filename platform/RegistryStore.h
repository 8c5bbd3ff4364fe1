#pragma once

#include <QString>

#include <optional>

namespace zembra {

// Values under HKEY_CURRENT_USER. Keys are registry paths such as "Software\Zembra Backup";
// like the registry, key paths and value names are compared without regard to case.
class IRegistryStore {
public:
    virtual ~IRegistryStore() = default;
    // True when the key exists and can be opened for reading (without creating it).
    virtual bool keyExists(const QString& key) const = 0;
    virtual std::optional<QString> readString(const QString& key, const QString& name) const = 0;
    virtual std::optional<qint32> readInteger(const QString& key, const QString& name) const = 0;
    // Writing creates the key when it is missing. False when the store cannot be written.
    virtual bool writeString(const QString& key, const QString& name, const QString& value) = 0;
    virtual bool writeInteger(const QString& key, const QString& name, qint32 value) = 0;
    // True when the value is gone afterwards, including when it was never there.
    virtual bool deleteValue(const QString& key, const QString& name) = 0;
};

// The folded form of a key path ("\\Software\\X\\" -> "software/x") and of a value name under
// it, shared by every store so that they agree on what "the same key" is.
QString registryKeyPath(const QString& key);
QString registryValuePath(const QString& key, const QString& name);

// The registry stand-in: an INI file. A damaged or unreadable file reads as an empty store.
class IniRegistryStore final : public IRegistryStore {
public:
    explicit IniRegistryStore(QString iniPath);

    bool keyExists(const QString& key) const override;
    std::optional<QString> readString(const QString& key, const QString& name) const override;
    std::optional<qint32> readInteger(const QString& key, const QString& name) const override;
    bool writeString(const QString& key, const QString& name, const QString& value) override;
    bool writeInteger(const QString& key, const QString& name, qint32 value) override;
    bool deleteValue(const QString& key, const QString& name) override;

    const QString& path() const { return m_path; }

private:
    bool write(const QString& key, const QString& name, const QString& value);

    QString m_path;
};

} // namespace zembra
