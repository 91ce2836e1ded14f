/*
 * Opens the store file for reading and keeps one prepared statement per SQL text, which TQuery
 * lends to one user at a time, preparing a private extra one when it is already lent.
 * BeginSnapshot only records a wish. The first TQuery built after it runs the prepared BEGIN, and
 * EndSnapshot commits, so every query in between reads one transaction.
 */
#include "ReadConnection.h"

#include <QDir>
#include <QFileInfo>

#include "Engine.h"
#include "Schema.h"

TReadConnection::TQuery::TQuery(TReadConnection& connection, const std::string& sql) {
    connection.BeginReadingIfWanted();
    // operator[] adds an empty entry the first time this SQL is seen. The statement is then
    // prepared once and reused for the rest of the session.
    TKept& kept = connection.FKept[sql];
    if (!kept.Statement) {
        kept.Statement = std::make_unique<TSqliteStatement>(*connection.FDb, sql);
    }
    // If the statement is already lent, say to an outer loop still stepping it, this use prepares
    // its own statement, freed with the TQuery, and leaves the lent mark alone.
    if (kept.Lent) {
        FOwn = std::make_unique<TSqliteStatement>(*connection.FDb, sql);
        FStatement = FOwn.get();
        return;
    }
    kept.Lent = true;
    FLent = &kept.Lent;
    FStatement = kept.Statement.get();
}

TReadConnection::TQuery::~TQuery() {
    FStatement->Reset();
    if (FLent != nullptr) {
        *FLent = false;
    }
}

TReadConnection::TReadConnection(const QString& directory) {
    if (directory.isEmpty() || !QFileInfo(directory).isDir()) {
        throw EEngineError("Store directory does not exist: \"" + directory.toStdString() + "\"");
    }
    const QString file = QDir(directory).filePath(QLatin1String(StoreFileName));
    try {
        // Each newsreader reads a little of a store that may be far bigger than memory.
        const TSqliteDatabase::TUnmappedScope unmapped;
        FDb = std::make_unique<TSqliteDatabase>(file);
        CreateMissingTables(*FDb, file.toStdString());
        FBegin = std::make_unique<TSqliteStatement>(*FDb, "BEGIN");
        FEnd = std::make_unique<TSqliteStatement>(*FDb, "COMMIT");
    } catch (const EEngineError&) {
        throw;
    } catch (const std::exception& e) {
        throw EEngineError(e.what());
    }
}

TReadConnection::~TReadConnection() {
    // Statements go before the connection they belong to.
    FKept.clear();
    FBegin.reset();
    FEnd.reset();
}

void TReadConnection::BeginReadingIfWanted() {
    if (FSnapshotWanted && !FReading) {
        FBegin->Reset();
        FBegin->Run();
        FReading = true;
    }
}

void TReadConnection::EndSnapshot() {
    FSnapshotWanted = false;
    if (FReading) {
        // FReading is cleared before COMMIT runs, so a failing COMMIT, answered with ROLLBACK,
        // never leaves it set.
        FReading = false;
        try {
            FEnd->Reset();
            FEnd->Run();
        } catch (const ESqliteError&) {
            // Rolling a read transaction back ends it just as well.
            sqlite3_exec(FDb->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
}
