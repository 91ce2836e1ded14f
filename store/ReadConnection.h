// One connection to the store for reading, kept for a newsreader's whole session: its statements
// are prepared once and kept, its pages are read rather than mapped (serving a big group leaves
// nothing behind in memory), and a command's reads can share one snapshot of the store.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <unordered_map>

#include "Sqlite.h"

class TReadConnection {
public:
    // A kept statement, lent for one use and reset when given back. A statement still lent when
    // the same SQL is asked for again is not shared: that use gets one of its own.
    class TQuery {
    public:
        TQuery(TReadConnection& connection, const std::string& sql);
        ~TQuery();
        TQuery(const TQuery&) = delete;
        TQuery& operator=(const TQuery&) = delete;

        TSqliteStatement& operator*() const { return *FStatement; }
        TSqliteStatement* operator->() const { return FStatement; }

    private:
        TSqliteStatement* FStatement;
        bool* FLent = nullptr;  // the kept statement's mark, when this is the kept one
        std::unique_ptr<TSqliteStatement> FOwn;
    };

    // Opens the store in that directory, bringing it up to date as every user of the store does.
    // Raises EEngineError when the directory does not exist or the store cannot be opened.
    explicit TReadConnection(const QString& directory);
    ~TReadConnection();
    TReadConnection(const TReadConnection&) = delete;
    TReadConnection& operator=(const TReadConnection&) = delete;

    // From now until EndSnapshot every query reads one snapshot of the store: one read
    // transaction, begun by the first query. Nothing is begun when nothing is read.
    void BeginSnapshot() { FSnapshotWanted = true; }
    void EndSnapshot();

private:
    struct TKept {
        std::unique_ptr<TSqliteStatement> Statement;
        bool Lent = false;
    };

    void BeginReadingIfWanted();

    std::unique_ptr<TSqliteDatabase> FDb;
    std::unordered_map<std::string, TKept> FKept;
    std::unique_ptr<TSqliteStatement> FBegin;
    std::unique_ptr<TSqliteStatement> FEnd;
    bool FSnapshotWanted = false;
    bool FReading = false;  // a read transaction of ours is open
};
