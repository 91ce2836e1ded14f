// Thin RAII layer over the SQLite C API, shared by the registry hive and the store's engine.
#pragma once

#include <sqlite3.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

class ESqliteError : public std::runtime_error {
public:
    ESqliteError(int code, const std::string& message) : std::runtime_error(message), Code(code) {}
    const int Code;  // primary SQLite result code (SQLITE_BUSY, SQLITE_CONSTRAINT ...)
};

// One connection. Opened in WAL mode with a busy time-out, so several connections in several
// threads and processes share the file without "database is locked" reaching the caller. A file
// it creates is private (see CreatePrivateFile), and so are its -wal and -shm.
class TSqliteDatabase {
public:
    static constexpr int DefaultBusyTimeoutMs = 30000;

    // While one lives, files opened on its thread are read without mapping them into memory.
    // A download reads little and writes much: mapping would keep the whole store resident.
    class TUnmappedScope {
    public:
        TUnmappedScope();
        ~TUnmappedScope();
        TUnmappedScope(const TUnmappedScope&) = delete;
        TUnmappedScope& operator=(const TUnmappedScope&) = delete;

    private:
        bool FPrevious;
    };

    explicit TSqliteDatabase(const QString& path, int busyTimeoutMs = DefaultBusyTimeoutMs);

    sqlite3* Handle() const { return FDb.get(); }
    void Exec(std::string_view sql);
    int64_t LastInsertRowId() const;
    int Changes() const;
    [[noreturn]] void Raise(int code, std::string_view context) const;

private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    std::unique_ptr<sqlite3, Closer> FDb;
};

// Why the database file at path cannot be used, in SQLite's words ("file is not a database",
// "database disk image is malformed"); empty when its schema reads and the first and last row of
// every table can be reached, which takes a few pages per table however big the file is. That
// finds a file overwritten at its start and most files cut short, not damage in the middle of a
// table: a full check reads every page, seconds for a big store. A missing file, and a failure
// that says nothing about the file's content (locked, not readable), give empty too. Never
// creates or changes the file.
QString SqliteFileDamage(const QString& path);

// A prepared statement; parameters are 1-based as in SQLite, columns 0-based.
class TSqliteStatement {
public:
    TSqliteStatement(const TSqliteDatabase& db, std::string_view sql);

    TSqliteStatement& Bind(int index, int64_t value);
    TSqliteStatement& Bind(int index, int value) { return Bind(index, int64_t{value}); }
    TSqliteStatement& Bind(int index, double value);
    TSqliteStatement& Bind(int index, const QString& text);
    TSqliteStatement& BindText(int index, std::string_view utf8);
    TSqliteStatement& BindBlob(int index, const void* data, int size);
    TSqliteStatement& BindNull(int index);

    // True while a row is available; false once the statement is done.
    bool Step();
    bool IsRunning() const;  // stepped to a row and not yet reset or done
    void Run() { Step(); }   // for statements that return no rows
    void Reset();

    int ColumnCount() const;
    int ColumnType(int column) const;
    int64_t ColumnInt64(int column) const;
    double ColumnDouble(int column) const;
    QString ColumnText(int column) const;
    // The column's bytes as stored, valid until the next step, reset or column read.
    std::string_view ColumnBytes(int column) const;
    QByteArray ColumnBlob(int column) const;

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
    };
    const TSqliteDatabase& FDb;
    std::unique_ptr<sqlite3_stmt, Finalizer> FStmt;
};

// BEGIN IMMEDIATE takes the write lock up front: a deferred transaction that reads and then
// writes fails at once under concurrency instead of waiting. Rolls back unless committed.
class TSqliteTransaction {
public:
    explicit TSqliteTransaction(TSqliteDatabase& db);
    ~TSqliteTransaction();
    TSqliteTransaction(const TSqliteTransaction&) = delete;
    TSqliteTransaction& operator=(const TSqliteTransaction&) = delete;

    void Commit();

private:
    TSqliteDatabase& FDb;
    bool FOpen = true;
};
