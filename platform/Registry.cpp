#include "Registry.h"

#include <QStringList>
#include <cstring>

#include "ProgramHome.h"
#include "Sqlite.h"

namespace {

constexpr int HiveSchemaVersion = 1;

// Every key row carries its path folded for comparison; the root of each tree is the key "".
constexpr std::string_view HiveSchema = R"sql(
CREATE TABLE IF NOT EXISTS reg_key(
    id INTEGER PRIMARY KEY,
    root INTEGER NOT NULL,
    path TEXT NOT NULL,
    fold TEXT NOT NULL,
    UNIQUE(root, fold));
CREATE TABLE IF NOT EXISTS reg_value(
    key_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(key_id, fold)) WITHOUT ROWID;
INSERT OR IGNORE INTO reg_key(root, path, fold) VALUES (2147483649, '', ''), (2147483650, '', '');
PRAGMA user_version = 1;
)sql";

QString Fold(const QString& text) {
    return text.toCaseFolded();
}

QString Quoted(const char* format, const QString& name) {
    return QString::fromLatin1(format).arg(name);
}

[[noreturn]] void RaiseInvalidType(const QString& name) {
    throw ERegistryException(Quoted("Invalid data type for '%1'", name));
}

[[noreturn]] void RaiseSetFailed(const QString& name) {
    throw ERegistryException(Quoted("Failed to set data for '%1'", name));
}

[[noreturn]] void RaiseGetFailed(const QString& name) {
    throw ERegistryException(Quoted("Failed to get data for '%1'", name));
}

void CreateSchemaIfMissing(TSqliteDatabase& db) {
    auto version = [&db] {
        TSqliteStatement query(db, "PRAGMA user_version");
        query.Step();
        return query.ColumnInt64(0);
    };
    if (version() == HiveSchemaVersion) {
        return;
    }
    TSqliteTransaction transaction(db);
    db.Exec(HiveSchema);
    transaction.Commit();
}

}  // namespace

struct TRegistry::TStoredValue {
    TRegDataType Type = TRegDataType::rdUnknown;
    QByteArray Data;
};

TRegistry::TRegistry(HKEY rootKey) : FRootKey(rootKey) {}

TRegistry::~TRegistry() = default;

QString TRegistry::HivePath() {
    return ProgramHome() + QStringLiteral("Registry.hive");
}

TSqliteDatabase& TRegistry::Hive() {
    if (!FHive) {
        try {
            auto db = std::make_unique<TSqliteDatabase>(HivePath());
            CreateSchemaIfMissing(*db);
            FHive = std::move(db);
        } catch (const std::exception& e) {
            throw ERegistryException(
                QStringLiteral("Cannot open the registry: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    return *FHive;
}

void TRegistry::SetRootKey(HKEY rootKey) {
    CloseKey();
    FRootKey = rootKey;
}

QString TRegistry::AbsolutePath(const QString& key) const {
    QString path = key;
    if (!key.startsWith(u'\\') && FCurrentKey != 0 && !FCurrentPath.isEmpty()) {
        path = FCurrentPath + u'\\' + key;
    }
    return path.split(u'\\', Qt::SkipEmptyParts).join(u'\\');
}

int64_t TRegistry::FindKey(const QString& absolutePath) {
    TSqliteStatement query(Hive(), "SELECT id FROM reg_key WHERE root = ?1 AND fold = ?2");
    query.Bind(1, int64_t{FRootKey}).Bind(2, Fold(absolutePath));
    return query.Step() ? query.ColumnInt64(0) : 0;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    const QString path = AbsolutePath(key);
    int64_t id = 0;
    try {
        id = FindKey(path);
        if (id == 0 && canCreate) {
            TSqliteDatabase& db = Hive();
            TSqliteTransaction transaction(db);
            TSqliteStatement insert(
                db, "INSERT OR IGNORE INTO reg_key(root, path, fold) VALUES (?1, ?2, ?3)");
            QString prefix;
            for (const QString& part : path.split(u'\\')) {
                prefix = prefix.isEmpty() ? part : prefix + u'\\' + part;
                insert.Reset();
                insert.Bind(1, int64_t{FRootKey}).Bind(2, prefix).Bind(3, Fold(prefix)).Run();
            }
            transaction.Commit();
            id = FindKey(path);
        }
    } catch (const ESqliteError& e) {
        throw ERegistryException(
            QStringLiteral("Failed to open key '%1': %2").arg(key, QString::fromUtf8(e.what())));
    }
    if (id == 0) {
        return false;
    }
    FCurrentKey = id;
    FCurrentPath = path;
    return true;
}

void TRegistry::CloseKey() {
    FCurrentKey = 0;
    FCurrentPath.clear();
}

bool TRegistry::KeyExists(const QString& key) {
    try {
        return FindKey(AbsolutePath(key)) != 0;
    } catch (const ESqliteError&) {
        return false;
    }
}

bool TRegistry::DeleteKey(const QString& key) {
    const QString path = AbsolutePath(key);
    if (path.isEmpty()) {
        return false;  // a root cannot be deleted
    }
    try {
        TSqliteDatabase& db = Hive();
        TSqliteTransaction transaction(db);
        constexpr std::string_view subtree =
            "root = ?1 AND (fold = ?2 OR substr(fold, 1, length(?2) + 1) = ?2 || '\\')";
        TSqliteStatement values(db, std::string("DELETE FROM reg_value WHERE key_id IN "
                                                "(SELECT id FROM reg_key WHERE ") +
                                        std::string(subtree) + ")");
        values.Bind(1, int64_t{FRootKey}).Bind(2, Fold(path)).Run();
        TSqliteStatement keys(db, std::string("DELETE FROM reg_key WHERE ") + std::string(subtree));
        keys.Bind(1, int64_t{FRootKey}).Bind(2, Fold(path)).Run();
        const bool deleted = db.Changes() > 0;
        transaction.Commit();
        return deleted;
    } catch (const ESqliteError&) {
        return false;
    }
}

bool TRegistry::ReadStored(const QString& name, TStoredValue& value) {
    try {
        const int64_t key = FCurrentKey != 0 ? FCurrentKey : FindKey(QString());
        TSqliteStatement query(Hive(),
                               "SELECT type, data FROM reg_value WHERE key_id = ?1 AND fold = ?2");
        query.Bind(1, key).Bind(2, Fold(name));
        if (!query.Step()) {
            return false;
        }
        value.Type = static_cast<TRegDataType>(query.ColumnInt64(0));
        value.Data = query.ColumnBlob(1);
        return true;
    } catch (const ESqliteError&) {
        RaiseGetFailed(name);
    }
}

void TRegistry::WriteStored(const QString& name, TRegDataType type, const void* data, int size) {
    try {
        TSqliteDatabase& db = Hive();
        TSqliteTransaction transaction(db);
        const int64_t key = FCurrentKey != 0 ? FCurrentKey : FindKey(QString());
        // The key may have been deleted by another handle since it was opened.
        TSqliteStatement exists(db, "SELECT 1 FROM reg_key WHERE id = ?1");
        if (!exists.Bind(1, key).Step()) {
            RaiseSetFailed(name);
        }
        TSqliteStatement write(db,
                               "INSERT OR REPLACE INTO reg_value(key_id, name, fold, type, data) "
                               "VALUES (?1, ?2, ?3, ?4, ?5)");
        write.Bind(1, key).Bind(2, name).Bind(3, Fold(name)).Bind(4, static_cast<int>(type));
        write.BindBlob(5, data, size).Run();
        transaction.Commit();
    } catch (const ESqliteError&) {
        RaiseSetFailed(name);
    }
}

bool TRegistry::ValueExists(const QString& name) {
    TStoredValue value;
    try {
        return ReadStored(name, value);
    } catch (const ERegistryException&) {
        return false;
    }
}

bool TRegistry::GetDataInfo(const QString& name, TRegDataInfo& info) {
    TStoredValue value;
    info = TRegDataInfo{};
    if (!ReadStored(name, value)) {
        return false;
    }
    info.RegData = value.Type;
    // Strings count their terminating zero, as the platform reports them.
    info.DataSize = static_cast<int>(value.Data.size()) + (value.Type == TRegDataType::rdString);
    return true;
}

TRegDataType TRegistry::GetDataType(const QString& name) {
    TRegDataInfo info;
    return GetDataInfo(name, info) ? info.RegData : TRegDataType::rdUnknown;
}

int TRegistry::GetDataSize(const QString& name) {
    TRegDataInfo info;
    return GetDataInfo(name, info) ? info.DataSize : -1;
}

bool TRegistry::DeleteValue(const QString& name) {
    try {
        TSqliteDatabase& db = Hive();
        const int64_t key = FCurrentKey != 0 ? FCurrentKey : FindKey(QString());
        TSqliteStatement remove(db, "DELETE FROM reg_value WHERE key_id = ?1 AND fold = ?2");
        remove.Bind(1, key).Bind(2, Fold(name)).Run();
        return db.Changes() > 0;
    } catch (const ESqliteError&) {
        return false;
    }
}

QString TRegistry::ReadString(const QString& name) {
    TStoredValue value;
    if (!ReadStored(name, value)) {
        return QString();
    }
    if (value.Type != TRegDataType::rdString) {
        RaiseInvalidType(name);
    }
    return QString::fromUtf8(value.Data);
}

void TRegistry::WriteString(const QString& name, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    WriteStored(name, TRegDataType::rdString, utf8.constData(), static_cast<int>(utf8.size()));
}

int32_t TRegistry::ReadInteger(const QString& name) {
    TStoredValue value;
    if (!ReadStored(name, value)) {
        RaiseGetFailed(name);
    }
    if (value.Type != TRegDataType::rdInteger || value.Data.size() != 4) {
        RaiseInvalidType(name);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.Data.constData());
    return static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                                uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
}

void TRegistry::WriteInteger(const QString& name, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
        static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
    WriteStored(name, TRegDataType::rdInteger, bytes, sizeof bytes);
}

int TRegistry::ReadBinaryData(const QString& name, void* buffer, int bufferSize) {
    TStoredValue value;
    if (!ReadStored(name, value)) {
        RaiseGetFailed(name);
    }
    if (value.Type != TRegDataType::rdBinary || value.Data.size() > bufferSize) {
        RaiseInvalidType(name);
    }
    std::memcpy(buffer, value.Data.constData(), static_cast<size_t>(value.Data.size()));
    return static_cast<int>(value.Data.size());
}

QByteArray TRegistry::ReadBinaryValue(const QString& name) {
    TStoredValue value;
    if (!ReadStored(name, value)) {
        RaiseGetFailed(name);
    }
    if (value.Type != TRegDataType::rdBinary) {
        RaiseInvalidType(name);
    }
    return value.Data;
}

void TRegistry::WriteBinaryData(const QString& name, const void* buffer, int size) {
    WriteStored(name, TRegDataType::rdBinary, buffer, size);
}
