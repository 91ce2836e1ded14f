#include "Sqlite.h"

#include <QFile>
#include <QStringList>
#include <chrono>
#include <thread>

#include "ProgramHome.h"

namespace {

thread_local bool UnmappedOnThisThread = false;

// journal_mode=WAL needs a moment of exclusive access the first time a file is set up; the busy
// handler does not cover it, so a concurrent first open retries here.
void EnterWalMode(TSqliteDatabase& db) {
    for (int attempt = 0;; ++attempt) {
        try {
            TSqliteStatement pragma(db, "PRAGMA journal_mode=WAL");
            pragma.Step();
            return;
        } catch (const ESqliteError& e) {
            if (e.Code != SQLITE_BUSY || attempt >= 200) {
                throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace

TSqliteDatabase::TSqliteDatabase(const QString& path, int busyTimeoutMs) {
    // SQLite would create the file under the umask; made private first, it passes its mode on to
    // the -wal and -shm files.
    try {
        CreatePrivateFile(path);
    } catch (const std::exception& e) {
        throw ESqliteError(SQLITE_CANTOPEN, e.what());
    }
    sqlite3* raw = nullptr;
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(
        file.constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    FDb.reset(raw);  // owns the handle even when the open failed
    if (rc != SQLITE_OK) {
        Raise(rc, "cannot open " + path.toStdString());
    }
    sqlite3_extended_result_codes(raw, 0);
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    EnterWalMode(*this);
    Exec("PRAGMA synchronous=NORMAL");
    if (!UnmappedOnThisThread) {
        Exec("PRAGMA mmap_size=268435456");
    }
}

TSqliteDatabase::TUnmappedScope::TUnmappedScope() : FPrevious(UnmappedOnThisThread) {
    UnmappedOnThisThread = true;
}

TSqliteDatabase::TUnmappedScope::~TUnmappedScope() {
    UnmappedOnThisThread = FPrevious;
}

void TSqliteDatabase::Exec(std::string_view sql) {
    char* error = nullptr;
    const std::string text(sql);
    const int rc = sqlite3_exec(FDb.get(), text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw ESqliteError(rc, message);
    }
}

int64_t TSqliteDatabase::LastInsertRowId() const {
    return sqlite3_last_insert_rowid(FDb.get());
}

int TSqliteDatabase::Changes() const {
    return sqlite3_changes(FDb.get());
}

void TSqliteDatabase::Raise(int code, std::string_view context) const {
    std::string message(context);
    message += ": ";
    message += FDb ? sqlite3_errmsg(FDb.get()) : sqlite3_errstr(code);
    throw ESqliteError(code & 0xff, message);
}

QString SqliteFileDamage(const QString& path) {
    if (!QFile::exists(path)) {
        return {};
    }
    sqlite3* raw = nullptr;
    // Read-write without create, as the store opens it: a hot journal is rolled back and a WAL
    // is read, so what counts is what the program itself would find.
    const int opened =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    if (opened != SQLITE_OK) {
        return {};
    }
    sqlite3_busy_timeout(raw, 5000);
    // Each query reads as little as it can: listing the tables reads the header and the schema,
    // and a lone min() or max() of a rowid walks one edge of the table's tree.
    QStringList queries = {QStringLiteral(
        "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND wr = 0")};
    for (qsizetype i = 0; i < queries.size(); ++i) {
        sqlite3_stmt* rawStatement = nullptr;
        int rc =
            sqlite3_prepare_v2(raw, queries[i].toUtf8().constData(), -1, &rawStatement, nullptr);
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(rawStatement,
                                                                              sqlite3_finalize);
        while (rc == SQLITE_OK && (rc = sqlite3_step(rawStatement)) == SQLITE_ROW) {
            if (i == 0) {
                QString table = QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(rawStatement, 0)));
                table = u'"' + table.replace(u'"', QStringLiteral("\"\"")) + u'"';
                queries << QStringLiteral("SELECT min(rowid) FROM %1").arg(table)
                        << QStringLiteral("SELECT max(rowid) FROM %1").arg(table);
            }
        }
        if ((rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT) {
            return QString::fromUtf8(sqlite3_errmsg(raw));
        }
    }
    return {};
}

TSqliteStatement::TSqliteStatement(const TSqliteDatabase& db, std::string_view sql) : FDb(db) {
    sqlite3_stmt* raw = nullptr;
    const int rc =
        sqlite3_prepare_v2(db.Handle(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    FStmt.reset(raw);
    if (rc != SQLITE_OK) {
        db.Raise(rc, "cannot prepare \"" + std::string(sql) + "\"");
    }
}

TSqliteStatement& TSqliteStatement::Bind(int index, int64_t value) {
    if (const int rc = sqlite3_bind_int64(FStmt.get(), index, value); rc != SQLITE_OK) {
        FDb.Raise(rc, "bind");
    }
    return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int index, double value) {
    if (const int rc = sqlite3_bind_double(FStmt.get(), index, value); rc != SQLITE_OK) {
        FDb.Raise(rc, "bind");
    }
    return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return BindText(index, std::string_view(utf8.constData(), utf8.size()));
}

TSqliteStatement& TSqliteStatement::BindText(int index, std::string_view utf8) {
    const int rc = sqlite3_bind_text(FStmt.get(), index, utf8.data(), static_cast<int>(utf8.size()),
                                     SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        FDb.Raise(rc, "bind");
    }
    return *this;
}

TSqliteStatement& TSqliteStatement::BindBlob(int index, const void* data, int size) {
    // A zero-length blob must still be a blob, not NULL.
    static const char empty = 0;
    const int rc =
        sqlite3_bind_blob(FStmt.get(), index, size > 0 ? data : &empty, size, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        FDb.Raise(rc, "bind");
    }
    return *this;
}

TSqliteStatement& TSqliteStatement::BindNull(int index) {
    if (const int rc = sqlite3_bind_null(FStmt.get(), index); rc != SQLITE_OK) {
        FDb.Raise(rc, "bind");
    }
    return *this;
}

bool TSqliteStatement::Step() {
    const int rc = sqlite3_step(FStmt.get());
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    sqlite3_reset(FStmt.get());
    FDb.Raise(rc, "step");
}

bool TSqliteStatement::IsRunning() const {
    return sqlite3_stmt_busy(FStmt.get()) != 0;
}

void TSqliteStatement::Reset() {
    sqlite3_reset(FStmt.get());
    sqlite3_clear_bindings(FStmt.get());
}

int TSqliteStatement::ColumnCount() const {
    return sqlite3_column_count(FStmt.get());
}

int TSqliteStatement::ColumnType(int column) const {
    return sqlite3_column_type(FStmt.get(), column);
}

int64_t TSqliteStatement::ColumnInt64(int column) const {
    return sqlite3_column_int64(FStmt.get(), column);
}

double TSqliteStatement::ColumnDouble(int column) const {
    return sqlite3_column_double(FStmt.get(), column);
}

QString TSqliteStatement::ColumnText(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt.get(), column));
    const int size = sqlite3_column_bytes(FStmt.get(), column);
    return text ? QString::fromUtf8(text, size) : QString();
}

std::string_view TSqliteStatement::ColumnBytes(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt.get(), column));
    const int size = sqlite3_column_bytes(FStmt.get(), column);
    return text ? std::string_view(text, static_cast<size_t>(size)) : std::string_view();
}

QByteArray TSqliteStatement::ColumnBlob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(FStmt.get(), column));
    const int size = sqlite3_column_bytes(FStmt.get(), column);
    return data ? QByteArray(data, size) : QByteArray();
}

TSqliteTransaction::TSqliteTransaction(TSqliteDatabase& db) : FDb(db) {
    FDb.Exec("BEGIN IMMEDIATE");
}

TSqliteTransaction::~TSqliteTransaction() {
    if (FOpen) {
        sqlite3_exec(FDb.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void TSqliteTransaction::Commit() {
    FDb.Exec("COMMIT");
    FOpen = false;
}
