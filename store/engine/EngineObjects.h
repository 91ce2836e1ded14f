// The objects behind the engine's handles. Only the engine's own files include this.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine.h"
#include "Expression.h"
#include "Schema.h"
#include "Sqlite.h"

class TEngineContext;

// A prepared statement lent by the context's pool for as long as this lives; it goes back reset.
class TPooledStatement {
public:
    TPooledStatement(TEngineContext& context, std::string sql);
    ~TPooledStatement();
    TPooledStatement(const TPooledStatement&) = delete;
    TPooledStatement& operator=(const TPooledStatement&) = delete;

    TSqliteStatement& operator*() const { return *FStatement; }
    TSqliteStatement* operator->() const { return FStatement.get(); }

private:
    TEngineContext& FContext;
    std::string FSql;
    std::unique_ptr<TSqliteStatement> FStatement;
};

class TEngineContext {
public:
    ~TEngineContext();

    bool AutoOpen = true;
    bool ErrTagName = true;
    std::string PendingError;

    // Records the error as pending and raises it.
    [[noreturn]] void Raise(const std::string& message);

    // The store database in that directory; a context serves one store.
    TSqliteDatabase& Database(const std::string& directory);
    TSqliteDatabase& Database();

    // Runs a write in one BEGIN IMMEDIATE transaction. Relations still reading are first moved
    // off their statements, so the write never meets a stale snapshot.
    // Inside a transaction of the caller's (StartTransaction) the write is part of that one.
    template <typename Write>
    void WriteTransaction(Write&& write);

    void StartTransaction();
    void CommitTransaction();
    void RollbackTransaction();

    // A statement for the SQL, prepared before and kept since when there is one: storing an
    // article asks the same few queries each time, and preparing them cost more than running.
    std::unique_ptr<TSqliteStatement> TakeStatement(const std::string& sql);
    void GiveBack(std::string sql, std::unique_ptr<TSqliteStatement> statement);

    std::vector<std::unique_ptr<TDataFile>> DataFiles;
    std::vector<std::unique_ptr<TRelation>> Relations;

private:
    void DetachRelations();

    std::unique_ptr<TSqliteDatabase> FDb;
    std::string FDirectory;
    std::unique_ptr<TSqliteTransaction> FTransaction;  // the caller's, while one is open
    std::unordered_map<std::string, std::vector<std::unique_ptr<TSqliteStatement>>> FPool;
};

class TIndexTag {
public:
    TIndexTag(TIndexFile& index, const TTagDef& def, int field)
        : Index(index), Def(def), Field(field) {}
    TIndexFile& Index;
    const TTagDef& Def;
    const int Field;  // index of the key field in the table
};

class TIndexFile {
public:
    explicit TIndexFile(TDataFile& data) : Data(data) {}
    TDataFile& Data;
    std::vector<std::unique_ptr<TIndexTag>> Tags;
};

class TField {
public:
    TField(TDataFile& data, int index, const TFieldDef& def) : Data(data), Index(index), Def(def) {}
    TDataFile& Data;
    const int Index;
    const TFieldDef& Def;
    std::string Text;  // what f4str and f4memoStr hand out
};

// A field of the current record: read from the database when first asked for.
struct TFieldValue {
    uint32_t Generation = 0;  // the value belongs to the current record when it matches
    bool Changed = false;
    std::string Text;
    int64_t Number = 0;
};

class TDataFile {
public:
    TDataFile(TEngineContext& context, const TTableDef& def);

    TEngineContext& Context;
    const TTableDef& Def;
    std::vector<std::unique_ptr<TField>> Fields;
    std::unique_ptr<TIndexFile> Index;
    TIndexTag* SelectedTag = nullptr;

    int64_t RecNo = 0;  // 0: no current record
    bool Appending = false;

    std::string Table() const { return "\"" + Def.Name + "\""; }
    // The columns a relation reads with each row: the record number, then the listed fields.
    std::string RowColumns() const;

    const TFieldValue& Value(int field);
    void Assign(int field, std::string text, int64_t number);

    // Writes a changed current record; every move does this first.
    void Flush();
    void MoveTo(int64_t recNo);
    // Makes the relation's current row the current record; its fields are read from the row.
    void MoveToRow(TSqliteStatement& row);
    void ForgetRow(const TSqliteStatement& row);
    void StartAppend();
    void Append();
    // No current record and nothing unwritten: what a rolled-back transaction leaves.
    void Forget();

private:
    std::string ColumnList(bool listedOnly) const;
    void LoadRecord();
    void ReadColumn(TFieldValue& value, const TSqliteStatement& row, int column,
                    const TFieldDef& field);
    void WriteMemos(TSqliteDatabase& db, const std::vector<size_t>& fields);
    void ResetValues(bool blank);

    std::vector<TFieldValue> FValues;
    uint32_t FGeneration = 1;
    bool FDirty = false;             // some value is changed and not yet written
    std::vector<int> FRowColumn;     // per field: its column in a relation's rows, or -1
    std::vector<int> FRecordColumn;  // per field: its column in LoadRecord, or -1 for memos
    TSqliteStatement* FRow = nullptr;
    // Prepared once per data file: storing articles is the engine's hottest write.
    std::unique_ptr<TSqliteStatement> FLoadRecord;
    std::unique_ptr<TSqliteStatement> FInsert;
    std::vector<std::unique_ptr<TSqliteStatement>> FMemoRead;   // per memo field
    std::vector<std::unique_ptr<TSqliteStatement>> FMemoWrite;  // per memo field
};

class TRelation {
public:
    explicit TRelation(TDataFile& data) : Data(data) {}
    ~TRelation();

    TDataFile& Data;
    std::optional<TCompiledExpression> Filter;
    std::optional<TCompiledExpression> Sort;

    int Top();
    int Bottom();
    int Skip(long count);
    // Reads the rest of the rows' record numbers and lets go of the statement.
    void Detach();

private:
    std::string Query(bool reverse) const;
    int Show(bool hasRow);
    void ReleaseCursor();

    std::optional<TPooledStatement> FCursor;
    std::vector<int64_t> FRemaining;  // after Detach: the record numbers still to visit
    size_t FNext = 0;
    bool FDetached = false;
};

template <typename Write>
void TEngineContext::WriteTransaction(Write&& write) {
    DetachRelations();
    if (FTransaction) {
        write(Database());
        return;
    }
    TSqliteTransaction transaction(Database());
    write(Database());
    transaction.Commit();
}
