// The registry stand-in: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER kept in one SQLite hive in the
// program's home. Key paths use backslashes; keys and value names compare without regard to case.
// Every operation is one transaction, so threads and processes sharing the hive never see a torn
// value, and a crash leaves either the old value or the new one.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>

class TSqliteDatabase;

enum HKEY : uint32_t {
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
};

enum class TRegDataType { rdUnknown = 0, rdString = 1, rdInteger = 4, rdBinary = 3 };

struct TRegDataInfo {
    TRegDataType RegData = TRegDataType::rdUnknown;
    int DataSize = 0;
};

class ERegistryException : public std::runtime_error {
public:
    explicit ERegistryException(const QString& message)
        : std::runtime_error(message.toStdString()), Message(message) {}
    const QString Message;
};

class TRegistry {
public:
    explicit TRegistry(HKEY rootKey = HKEY_CURRENT_USER);
    virtual ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return FRootKey; }
    void SetRootKey(HKEY rootKey);  // closes the current key
    bool HasCurrentKey() const { return FCurrentKey != 0; }
    QString CurrentPath() const { return FCurrentPath; }

    // A path starting with '\' is taken from the root; otherwise it is relative to the current
    // key when one is open. Returns false when the key is missing and canCreate is false.
    bool OpenKey(const QString& key, bool canCreate);
    void CloseKey();
    bool KeyExists(const QString& key);
    bool DeleteKey(const QString& key);  // with its subkeys and values

    bool ValueExists(const QString& name);
    bool GetDataInfo(const QString& name, TRegDataInfo& info);
    TRegDataType GetDataType(const QString& name);
    int GetDataSize(const QString& name);  // -1 when the value is missing
    bool DeleteValue(const QString& name);

    // A missing value reads as the empty string.
    QString ReadString(const QString& name);
    void WriteString(const QString& name, const QString& value);
    int32_t ReadInteger(const QString& name);
    void WriteInteger(const QString& name, int32_t value);
    bool ReadBool(const QString& name) { return ReadInteger(name) != 0; }
    void WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }
    // Copies the value into the buffer and returns its size; a value larger than the buffer, or
    // not binary, raises "Invalid data type for '%s'".
    int ReadBinaryData(const QString& name, void* buffer, int bufferSize);
    // The whole value, whatever its size; missing or not binary raises as above.
    QByteArray ReadBinaryValue(const QString& name);
    void WriteBinaryData(const QString& name, const void* buffer, int size);

    // The hive file inside the program's home.
    static QString HivePath();

private:
    struct TStoredValue;
    TSqliteDatabase& Hive();
    int64_t FindKey(const QString& absolutePath);
    QString AbsolutePath(const QString& key) const;
    bool ReadStored(const QString& name, TStoredValue& value);
    void WriteStored(const QString& name, TRegDataType type, const void* data, int size);

    std::unique_ptr<TSqliteDatabase> FHive;  // opened on first use
    HKEY FRootKey;
    int64_t FCurrentKey = 0;
    QString FCurrentPath;
};
