#include "EngineObjects.h"

#include <charconv>

namespace {

// Kept per SQL text: as many as were ever in use at once, which is one or two.
constexpr size_t PooledPerText = 4;
// Texts kept before the pool starts afresh; a store's queries are a few dozen.
constexpr size_t PooledTexts = 128;

}  // namespace

TPooledStatement::TPooledStatement(TEngineContext& context, std::string sql)
    : FContext(context), FSql(std::move(sql)), FStatement(context.TakeStatement(FSql)) {}

TPooledStatement::~TPooledStatement() {
    FContext.GiveBack(std::move(FSql), std::move(FStatement));
}

TEngineContext::~TEngineContext() {
    // Statements go before the connection they belong to, and an open transaction is rolled back.
    Relations.clear();
    DataFiles.clear();
    FPool.clear();
    FTransaction.reset();
    FDb.reset();
}

void TEngineContext::Raise(const std::string& message) {
    PendingError = message;
    throw EEngineError(message);
}

TSqliteDatabase& TEngineContext::Database(const std::string& directory) {
    if (!FDb) {
        const std::string file = directory + StoreFileName;
        // Kept only once it is up to date: a store that could not be brought up to date is tried
        // again by the next use, not served half way.
        auto db = std::make_unique<TSqliteDatabase>(QString::fromStdString(file));
        CreateMissingTables(*db, file);
        FDb = std::move(db);
        FDirectory = directory;
    } else if (directory != FDirectory) {
        Raise("One engine context cannot serve two store directories: " + FDirectory + " and " +
              directory);
    }
    return *FDb;
}

TSqliteDatabase& TEngineContext::Database() {
    if (!FDb) {
        Raise("No data file is open");
    }
    return *FDb;
}

void TEngineContext::DetachRelations() {
    for (const auto& relation : Relations) {
        relation->Detach();
    }
}

void TEngineContext::StartTransaction() {
    if (FTransaction) {
        Raise("A transaction is open already");
    }
    for (const auto& data : DataFiles) {
        data->Flush();  // what was changed before belongs to no transaction of the caller's
    }
    DetachRelations();
    FTransaction = std::make_unique<TSqliteTransaction>(Database());
}

void TEngineContext::CommitTransaction() {
    if (!FTransaction) {
        Raise("No transaction is open");
    }
    for (const auto& data : DataFiles) {
        data->Flush();
    }
    DetachRelations();
    FTransaction->Commit();
    FTransaction.reset();
}

void TEngineContext::RollbackTransaction() {
    if (!FTransaction) {
        return;  // nothing to undo, as after a failed start
    }
    DetachRelations();
    FTransaction.reset();  // rolls back
    for (const auto& data : DataFiles) {
        data->Forget();
    }
}

std::unique_ptr<TSqliteStatement> TEngineContext::TakeStatement(const std::string& sql) {
    const auto kept = FPool.find(sql);
    if (kept != FPool.end() && !kept->second.empty()) {
        std::unique_ptr<TSqliteStatement> statement = std::move(kept->second.back());
        kept->second.pop_back();
        return statement;
    }
    return std::make_unique<TSqliteStatement>(Database(), sql);
}

void TEngineContext::GiveBack(std::string sql, std::unique_ptr<TSqliteStatement> statement) {
    if (!statement) {
        return;
    }
    statement->Reset();
    if (FPool.size() >= PooledTexts && FPool.find(sql) == FPool.end()) {
        FPool.clear();
    }
    std::vector<std::unique_ptr<TSqliteStatement>>& kept = FPool[std::move(sql)];
    if (kept.size() < PooledPerText) {
        kept.push_back(std::move(statement));
    }
}

TDataFile::TDataFile(TEngineContext& context, const TTableDef& def)
    : Context(context),
      Def(def),
      FValues(def.Fields.size()),
      FRowColumn(def.Fields.size(), -1),
      FRecordColumn(def.Fields.size(), -1),
      FMemoRead(def.Fields.size()),
      FMemoWrite(def.Fields.size()) {
    int rowColumn = 1;  // column 0 is the record number
    int recordColumn = 0;
    for (size_t i = 0; i < def.Fields.size(); ++i) {
        Fields.push_back(std::make_unique<TField>(*this, static_cast<int>(i), def.Fields[i]));
        if (def.Fields[i].Kind == TFieldKind::fkMemo) {
            continue;
        }
        FRecordColumn[i] = recordColumn++;
        if (def.Fields[i].Listed) {
            FRowColumn[i] = rowColumn++;
        }
    }
}

std::string TDataFile::ColumnList(bool listedOnly) const {
    std::string columns;
    for (const TFieldDef& field : Def.Fields) {
        if (field.Kind != TFieldKind::fkMemo && (field.Listed || !listedOnly)) {
            columns += (columns.empty() ? "\"" : ", \"") + field.Name + "\"";
        }
    }
    return columns;
}

std::string TDataFile::RowColumns() const {
    const std::string listed = ColumnList(true);
    return listed.empty() ? "recno" : "recno, " + listed;
}

void TDataFile::ResetValues(bool blank) {
    ++FGeneration;  // every value of the old record is stale at once
    if (blank) {
        for (size_t i = 0; i < FValues.size(); ++i) {
            FValues[i] = TFieldValue{};
            FValues[i].Number = Def.Fields[i].Blank;
            FValues[i].Generation = FGeneration;
        }
    }
}

void TDataFile::ReadColumn(TFieldValue& value, const TSqliteStatement& row, int column,
                           const TFieldDef& field) {
    if (field.Kind == TFieldKind::fkNumeric) {
        value.Number = row.ColumnInt64(column);
    } else {
        value.Text = row.ColumnBytes(column);
    }
    value.Generation = FGeneration;
}

const TFieldValue& TDataFile::Value(int field) {
    TFieldValue& value = FValues[static_cast<size_t>(field)];
    if (value.Generation == FGeneration) {
        return value;
    }
    const TFieldDef& def = Def.Fields[static_cast<size_t>(field)];
    const int rowColumn = FRowColumn[static_cast<size_t>(field)];
    if (RecNo == 0) {
        value = TFieldValue{};
        value.Generation = FGeneration;
    } else if (FRow != nullptr && rowColumn >= 0) {
        ReadColumn(value, *FRow, rowColumn, def);
    } else if (def.Kind != TFieldKind::fkMemo) {
        LoadRecord();
    } else {
        std::unique_ptr<TSqliteStatement>& memo = FMemoRead[static_cast<size_t>(field)];
        if (!memo) {
            memo = std::make_unique<TSqliteStatement>(
                Context.Database(),
                "SELECT text FROM \"" + MemoTable(Def, def) + "\" WHERE recno = ?1");
        }
        memo->Reset();
        memo->Bind(1, RecNo);
        value.Text = memo->Step() ? std::string(memo->ColumnBytes(0)) : std::string();
        memo->Reset();
        value.Generation = FGeneration;
    }
    return value;
}

void TDataFile::LoadRecord() {
    if (!FLoadRecord) {
        FLoadRecord = std::make_unique<TSqliteStatement>(
            Context.Database(),
            "SELECT " + ColumnList(false) + " FROM " + Table() + " WHERE recno = ?1");
    }
    FLoadRecord->Reset();
    FLoadRecord->Bind(1, RecNo);
    const bool found = FLoadRecord->Step();  // a record removed meanwhile reads blank
    for (size_t i = 0; i < FValues.size(); ++i) {
        const int column = FRecordColumn[i];
        if (column < 0 || FValues[i].Generation == FGeneration) {
            continue;
        }
        if (found) {
            ReadColumn(FValues[i], *FLoadRecord, column, Def.Fields[i]);
        } else {
            FValues[i] = TFieldValue{};
            FValues[i].Generation = FGeneration;
        }
    }
    FLoadRecord->Reset();
}

void TDataFile::Assign(int field, std::string text, int64_t number) {
    if (RecNo == 0 && !Appending) {
        Context.Raise("No current record in " + Def.Name);
    }
    TFieldValue& value = FValues[static_cast<size_t>(field)];
    value.Text = std::move(text);
    value.Number = number;
    value.Generation = FGeneration;
    value.Changed = true;
    FDirty = true;
}

namespace {

void BindValue(TSqliteStatement& statement, int parameter, const TFieldDef& field,
               const TFieldValue& value) {
    if (field.Kind == TFieldKind::fkNumeric) {
        statement.Bind(parameter, static_cast<int64_t>(value.Number));
    } else {
        statement.BindText(parameter, value.Text);
    }
}

}  // namespace

void TDataFile::Flush() {
    if (!FDirty || Appending || RecNo == 0) {
        return;
    }
    std::string assignments;
    std::vector<size_t> changed;
    for (size_t i = 0; i < FValues.size(); ++i) {
        if (FValues[i].Changed) {
            changed.push_back(i);
            if (Def.Fields[i].Kind != TFieldKind::fkMemo) {
                assignments +=
                    (assignments.empty() ? "\"" : ", \"") + Def.Fields[i].Name + "\" = ?";
            }
        }
    }
    if (changed.empty()) {
        return;
    }
    Context.WriteTransaction([&](TSqliteDatabase& db) {
        if (!assignments.empty()) {
            const TPooledStatement update(
                Context, "UPDATE " + Table() + " SET " + assignments + " WHERE recno = ?");
            int parameter = 1;
            for (size_t i : changed) {
                if (Def.Fields[i].Kind != TFieldKind::fkMemo) {
                    BindValue(*update, parameter++, Def.Fields[i], FValues[i]);
                }
            }
            update->Bind(parameter, RecNo).Run();
        }
        WriteMemos(db, changed);
    });
    for (size_t i : changed) {
        FValues[i].Changed = false;
    }
    FDirty = false;
}

void TDataFile::WriteMemos(TSqliteDatabase& db, const std::vector<size_t>& fields) {
    for (size_t i : fields) {
        if (Def.Fields[i].Kind != TFieldKind::fkMemo) {
            continue;
        }
        const std::string table = "\"" + MemoTable(Def, Def.Fields[i]) + "\"";
        if (FValues[i].Text.empty()) {  // an empty memo keeps no row
            if (Appending) {
                continue;
            }
            TSqliteStatement remove(db, "DELETE FROM " + table + " WHERE recno = ?1");
            remove.Bind(1, RecNo).Run();
            continue;
        }
        std::unique_ptr<TSqliteStatement>& write = FMemoWrite[i];
        if (!write) {
            write = std::make_unique<TSqliteStatement>(
                db, "INSERT OR REPLACE INTO " + table + "(recno, text) VALUES (?1, ?2)");
        }
        write->Reset();
        write->Bind(1, RecNo).BindText(2, FValues[i].Text).Run();
    }
}

void TDataFile::MoveTo(int64_t recNo) {
    Flush();
    RecNo = recNo;
    Appending = false;
    FRow = nullptr;
    ResetValues(false);
}

void TDataFile::MoveToRow(TSqliteStatement& row) {
    MoveTo(row.ColumnInt64(0));
    FRow = &row;
}

void TDataFile::ForgetRow(const TSqliteStatement& row) {
    if (FRow == &row) {
        FRow = nullptr;
    }
}

void TDataFile::StartAppend() {
    MoveTo(0);
    Appending = true;
    ResetValues(true);
}

void TDataFile::Forget() {
    RecNo = 0;
    Appending = false;
    FRow = nullptr;
    FDirty = false;
    ResetValues(true);
}

void TDataFile::Append() {
    if (!Appending) {
        Context.Raise("No record was started in " + Def.Name);
    }
    std::string columns, placeholders;
    std::vector<size_t> memos;
    for (size_t i = 0; i < Def.Fields.size(); ++i) {
        if (Def.Fields[i].Kind == TFieldKind::fkMemo) {
            memos.push_back(i);
            continue;
        }
        columns += (columns.empty() ? "\"" : ", \"") + Def.Fields[i].Name + "\"";
        placeholders += placeholders.empty() ? "?" : ", ?";
    }
    Context.WriteTransaction([&](TSqliteDatabase& db) {
        if (!FInsert) {
            FInsert = std::make_unique<TSqliteStatement>(
                db, "INSERT INTO " + Table() + "(" + columns + ") VALUES (" + placeholders + ")");
        }
        FInsert->Reset();
        int parameter = 1;
        for (size_t i = 0; i < FValues.size(); ++i) {
            if (Def.Fields[i].Kind != TFieldKind::fkMemo) {
                BindValue(*FInsert, parameter++, Def.Fields[i], FValues[i]);
            }
        }
        FInsert->Run();
        RecNo = db.LastInsertRowId();
        WriteMemos(db, memos);
    });
    Appending = false;
    for (TFieldValue& value : FValues) {
        value.Changed = false;
    }
    FDirty = false;
}

TRelation::~TRelation() {
    ReleaseCursor();
}

void TRelation::ReleaseCursor() {
    if (FCursor) {
        Data.ForgetRow(**FCursor);
        FCursor.reset();
    }
}

std::string TRelation::Query(bool reverse) const {
    const char* direction = reverse ? " DESC" : "";
    std::string sql = "SELECT " + Data.RowColumns() + " FROM " + Data.Table();
    if (Filter) {
        sql += " WHERE " + Filter->Sql;
    }
    sql += " ORDER BY ";
    if (Sort) {
        sql += Sort->Sql + direction + ", ";
    }
    sql += std::string("recno") + direction;
    return reverse ? sql + " LIMIT 1" : sql;
}

namespace {

void BindParameters(TSqliteStatement& statement, const std::optional<TCompiledExpression>& filter,
                    const std::optional<TCompiledExpression>& sort) {
    int index = 1;
    for (const auto* expression : {&filter, &sort}) {
        if (!*expression) {
            continue;
        }
        for (const TSqlParameter& parameter : (*expression)->Parameters) {
            std::visit(
                [&](const auto& value) {
                    using T = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<T, std::string>) {
                        statement.BindText(index, value);
                    } else if constexpr (std::is_same_v<T, double>) {
                        statement.Bind(index, value);
                    } else {
                        statement.Bind(index, static_cast<int64_t>(value));
                    }
                },
                parameter);
            ++index;
        }
    }
}

}  // namespace

int TRelation::Show(bool hasRow) {
    if (hasRow) {
        Data.MoveToRow(**FCursor);
        return r4Success;
    }
    ReleaseCursor();
    FDetached = true;  // further skips stay at the end
    FRemaining.clear();
    FNext = 0;
    Data.MoveTo(0);
    return r4Eof;
}

int TRelation::Top() {
    Data.Flush();
    ReleaseCursor();
    FCursor.emplace(Data.Context, Query(false));
    BindParameters(**FCursor, Filter, Sort);
    FDetached = false;
    FRemaining.clear();
    return Show((*FCursor)->Step());
}

int TRelation::Bottom() {
    Data.Flush();
    ReleaseCursor();
    const TPooledStatement last(Data.Context, Query(true));
    BindParameters(*last, Filter, Sort);
    const bool found = last->Step();
    const int64_t recNo = found ? last->ColumnInt64(0) : 0;
    last->Reset();
    // Nothing follows the last match.
    FDetached = true;
    FRemaining.clear();
    FNext = 0;
    Data.MoveTo(recNo);
    return found ? r4Success : r4Eof;
}

int TRelation::Skip(long count) {
    if (count < 0) {
        Data.Context.Raise("A relation moves forward only");
    }
    if (!FCursor && !FDetached) {
        Data.Context.Raise("The relation has not been moved to its first record");
    }
    Data.Flush();  // may detach this relation from its statement
    for (long i = 0; i < count; ++i) {
        if (FDetached) {
            if (FNext >= FRemaining.size()) {
                Data.MoveTo(0);
                return r4Eof;
            }
            Data.MoveTo(FRemaining[FNext++]);
        } else if (Show((*FCursor)->Step()) == r4Eof) {
            return r4Eof;
        }
    }
    return r4Success;
}

void TRelation::Detach() {
    if (FDetached || !FCursor) {
        return;
    }
    Data.ForgetRow(**FCursor);
    FRemaining.clear();
    FNext = 0;
    if ((*FCursor)->IsRunning()) {
        while ((*FCursor)->Step()) {
            FRemaining.push_back((*FCursor)->ColumnInt64(0));
        }
    }
    ReleaseCursor();
    FDetached = true;
}
