#include "Engine.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "EngineObjects.h"

namespace {

template <typename T>
T& Use(T* handle, const char* what) {
    if (handle == nullptr) {
        throw EEngineError(std::string("Invalid ") + what + " handle");
    }
    return *handle;
}

// Runs an engine function; a failure underneath becomes the context's pending error.
template <typename Body>
auto Guard(TEngineContext& context, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const EEngineError& e) {
        context.PendingError = e.what();
        throw;
    } catch (const std::exception& e) {
        context.Raise(e.what());
    }
}

std::string TrimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::optional<int64_t> ParseInteger(std::string_view text) {
    const std::string trimmed = TrimBlanks(text);
    const char* first = trimmed.data() + (!trimmed.empty() && trimmed[0] == '+' ? 1 : 0);
    const char* last = trimmed.data() + trimmed.size();
    int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (trimmed.empty() || error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

bool IsValidDate(int year, int month, int day) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// "dd/mm/yyyy" (or already "yyyymmdd") to the stored "yyyymmdd"; blank stays blank.
std::optional<std::string> StoredDate(std::string_view text) {
    const std::string trimmed = TrimBlanks(text);
    if (trimmed.empty()) {
        return std::string();
    }
    int day = 0, month = 0, year = 0;
    char tail = 0;
    if (trimmed.size() == 8 && trimmed.find_first_not_of("0123456789") == std::string::npos) {
        year = std::stoi(trimmed.substr(0, 4));
        month = std::stoi(trimmed.substr(4, 2));
        day = std::stoi(trimmed.substr(6, 2));
    } else if (std::sscanf(trimmed.c_str(), "%2d/%2d/%4d%c", &day, &month, &year, &tail) != 3) {
        return std::nullopt;
    }
    if (!IsValidDate(year, month, day)) {
        return std::nullopt;
    }
    char stored[32];
    std::snprintf(stored, sizeof stored, "%04d%02d%02d", year, month, day);
    return std::string(stored);
}

std::string ShownDate(const std::string& stored) {
    if (stored.size() != 8) {
        return {};
    }
    return stored.substr(6, 2) + "/" + stored.substr(4, 2) + "/" + stored.substr(0, 4);
}

// Character fields keep their text cut to the width and without trailing blanks, which the
// blank padding of a fixed-width field would have hidden anyway.
std::string StoredCharacters(std::string_view text, int width) {
    std::string value(text.substr(0, static_cast<size_t>(width)));
    while (!value.empty() && value.back() == ' ') {
        value.pop_back();
    }
    return value;
}

void AssignText(TField& field, std::string_view text) {
    TDataFile& data = field.Data;
    switch (field.Def.Kind) {
        case TFieldKind::fkCharacter:
            data.Assign(field.Index, StoredCharacters(text, field.Def.Width), 0);
            break;
        case TFieldKind::fkMemo:
            data.Assign(field.Index, std::string(text), 0);
            break;
        case TFieldKind::fkDate: {
            const std::optional<std::string> date = StoredDate(text);
            if (!date) {
                data.Context.Raise("Invalid date \"" + std::string(text) + "\" for " +
                                   field.Def.Name);
            }
            data.Assign(field.Index, *date, 0);
            break;
        }
        case TFieldKind::fkNumeric: {
            const std::optional<int64_t> number = ParseInteger(text);
            if (!number) {
                data.Context.Raise("Invalid number \"" + std::string(text) + "\" for " +
                                   field.Def.Name);
            }
            data.Assign(field.Index, std::to_string(*number), *number);
            break;
        }
    }
}

void AssignNumber(TField& field, int64_t number) {
    if (field.Def.Kind == TFieldKind::fkNumeric) {
        field.Data.Assign(field.Index, std::to_string(number), number);
    } else {
        AssignText(field, std::to_string(number));
    }
}

}  // namespace

TEngineContext* code4initP() {
    return new TEngineContext;
}

int code4initUndoP(TEngineContext* context) {
    if (context == nullptr) {
        return -1;
    }
    int result = 0;
    for (const auto& data : context->DataFiles) {
        try {
            data->Flush();
        } catch (const std::exception&) {
            result = -1;  // ending a context never throws; what could not be written is lost
        }
    }
    delete context;
    return result;
}

void code4autoOpen(TEngineContext* context, int open) {
    Use(context, "context").AutoOpen = open != 0;
}

void code4errTagName(TEngineContext* context, int report) {
    Use(context, "context").ErrTagName = report != 0;
}

void error4exitTest(TEngineContext* context) {
    TEngineContext& c = Use(context, "context");
    if (!c.PendingError.empty()) {
        const std::string message = std::move(c.PendingError);
        c.PendingError.clear();
        throw EEngineError(message);
    }
}

int code4tranStart(TEngineContext* context) {
    TEngineContext& c = Use(context, "context");
    return Guard(c, [&] {
        c.StartTransaction();
        return r4Success;
    });
}

int code4tranCommit(TEngineContext* context) {
    TEngineContext& c = Use(context, "context");
    return Guard(c, [&] {
        c.CommitTransaction();
        return r4Success;
    });
}

int code4tranRollback(TEngineContext* context) {
    TEngineContext& c = Use(context, "context");
    return Guard(c, [&] {
        c.RollbackTransaction();
        return r4Success;
    });
}

TDataFile* d4open(TEngineContext* context, const char* path) {
    TEngineContext& c = Use(context, "context");
    return Guard(c, [&] {
        const std::string full = path ? path : "";
        const size_t slash = full.find_last_of("/\\");
        const std::string directory = slash == std::string::npos ? "" : full.substr(0, slash + 1);
        std::string name = full.substr(directory.size());
        if (const size_t dot = name.find('.'); dot != std::string::npos) {
            name.resize(dot);  // an extension names the same table
        }
        const TTableDef* def = FindTableDef(name);
        if (def == nullptr) {
            c.Raise("File does not exist: " + full);
        }
        if (directory.empty() || !std::filesystem::is_directory(directory)) {
            c.Raise("Store directory does not exist: \"" + directory + "\"");
        }
        c.Database(directory);
        c.DataFiles.push_back(std::make_unique<TDataFile>(c, *def));
        TDataFile* data = c.DataFiles.back().get();
        if (c.AutoOpen) {
            data->Index = std::make_unique<TIndexFile>(*data);
        }
        return data;
    });
}

int d4close(TDataFile* data) {
    TDataFile& d = Use(data, "data file");
    TEngineContext& c = d.Context;
    return Guard(c, [&] {
        d.Flush();
        std::erase_if(c.Relations, [&](const auto& relation) { return &relation->Data == &d; });
        std::erase_if(c.DataFiles, [&](const auto& open) { return open.get() == &d; });
        return r4Success;
    });
}

TIndexFile* i4open(TDataFile* data, const char* name) {
    TDataFile& d = Use(data, "data file");
    if (name != nullptr && *name != '\0') {
        const std::string_view wanted(name);
        if (!EqualsIgnoringCase(wanted.substr(wanted.find_last_of("/\\") + 1), d.Def.Name)) {
            d.Context.Raise("Index file does not exist: " + std::string(name));
        }
    }
    if (!d.Index) {
        d.Index = std::make_unique<TIndexFile>(d);
    }
    return d.Index.get();
}

int i4close(TIndexFile* index) {
    TIndexFile& i = Use(index, "index");
    TDataFile& d = i.Data;
    if (d.SelectedTag != nullptr && &d.SelectedTag->Index == &i) {
        d.SelectedTag = nullptr;
    }
    d.Index.reset();
    return r4Success;
}

TIndexTag* i4tag(TIndexFile* index, const char* name) {
    TIndexFile& i = Use(index, "index");
    const std::string_view wanted = name ? name : "";
    for (const auto& tag : i.Tags) {
        if (EqualsIgnoringCase(tag->Def.Name, wanted)) {
            return tag.get();
        }
    }
    const TTagDef* def = i.Data.Def.FindTag(wanted);
    if (def == nullptr) {
        if (i.Data.Context.ErrTagName) {
            i.Data.Context.Raise("Tag name not found: " + std::string(wanted));
        }
        return nullptr;
    }
    i.Tags.push_back(std::make_unique<TIndexTag>(i, *def, i.Data.Def.FieldIndex(def->Field)));
    return i.Tags.back().get();
}

void d4tagSelect(TDataFile* data, TIndexTag* tag) {
    TDataFile& d = Use(data, "data file");
    if (tag != nullptr && &tag->Index.Data != &d) {
        d.Context.Raise("Tag " + tag->Def.Name + " belongs to another data file");
    }
    d.SelectedTag = tag;
}

TField* d4field(TDataFile* data, const char* name) {
    TDataFile& d = Use(data, "data file");
    const int index = d.Def.FieldIndex(name ? name : "");
    if (index < 0) {
        d.Context.Raise("Field name not found: " + std::string(name ? name : "") + " in " +
                        d.Def.Name);
    }
    return d.Fields[static_cast<size_t>(index)].get();
}

int d4seek(TDataFile* data, const char* key) {
    TDataFile& d = Use(data, "data file");
    return Guard(d.Context, [&] {
        if (d.SelectedTag == nullptr) {
            d.Context.Raise("No tag is selected for a seek in " + d.Def.Name);
        }
        const TFieldDef& field = d.Def.Fields[static_cast<size_t>(d.SelectedTag->Field)];
        const std::string_view text = key ? key : "";
        d.Flush();
        const TPooledStatement seek(d.Context, "SELECT recno FROM " + d.Table() + " WHERE \"" +
                                                   field.Name + "\" = ?1 ORDER BY recno LIMIT 1");
        if (field.Kind == TFieldKind::fkNumeric) {
            const std::optional<int64_t> number = ParseInteger(text);
            if (!number) {
                d.MoveTo(0);
                return r4NotFound;
            }
            seek->Bind(1, static_cast<int64_t>(*number));
        } else if (field.Kind == TFieldKind::fkDate) {
            seek->BindText(1, StoredDate(text).value_or("?"));
        } else {
            seek->BindText(1, StoredCharacters(text, field.Width));
        }
        const bool found = seek->Step();
        d.MoveTo(found ? seek->ColumnInt64(0) : 0);
        return found ? r4Success : r4NotFound;
    });
}

int d4top(TDataFile* data) {
    TDataFile& d = Use(data, "data file");
    return Guard(d.Context, [&] {
        d.Flush();
        std::string order = "recno";
        if (d.SelectedTag != nullptr) {
            order =
                "\"" + d.Def.Fields[static_cast<size_t>(d.SelectedTag->Field)].Name + "\", recno";
        }
        TSqliteStatement top(d.Context.Database(),
                             "SELECT recno FROM " + d.Table() + " ORDER BY " + order + " LIMIT 1");
        const bool found = top.Step();
        d.MoveTo(found ? top.ColumnInt64(0) : 0);
        return found ? r4Success : r4Eof;
    });
}

int d4go(TDataFile* data, long record) {
    TDataFile& d = Use(data, "data file");
    return Guard(d.Context, [&] {
        d.Flush();
        const TPooledStatement exists(d.Context,
                                      "SELECT 1 FROM " + d.Table() + " WHERE recno = ?1");
        if (!exists->Bind(1, static_cast<int64_t>(record)).Step()) {
            d.Context.Raise("Record " + std::to_string(record) + " does not exist in " +
                            d.Def.Name);
        }
        d.MoveTo(record);
        return r4Success;
    });
}

int d4flush(TDataFile* data) {
    TDataFile& d = Use(data, "data file");
    return Guard(d.Context, [&] {
        d.Flush();
        return r4Success;
    });
}

int d4appendStart(TDataFile* data, int /*useMemoEntries*/) {
    TDataFile& d = Use(data, "data file");
    return Guard(d.Context, [&] {
        d.StartAppend();
        return r4Success;
    });
}

int d4append(TDataFile* data) {
    TDataFile& d = Use(data, "data file");
    return Guard(d.Context, [&] {
        d.Append();
        return r4Success;
    });
}

// Every write commits at once, so nothing stays locked between calls.
int d4unlock(TDataFile* data) {
    Use(data, "data file");
    return r4Success;
}

long d4recCountDo(TDataFile* data) {
    TDataFile& d = Use(data, "data file");
    return Guard(d.Context, [&] {
        TSqliteStatement count(d.Context.Database(),
                               "SELECT coalesce(max(recno), 0) FROM " + d.Table());
        count.Step();
        return static_cast<long>(count.ColumnInt64(0));
    });
}

int d4zap(TDataFile* data, long first, long count) {
    TDataFile& d = Use(data, "data file");
    return Guard(d.Context, [&] {
        d.MoveTo(0);
        if (count <= 0) {
            return r4Success;
        }
        const long last = first + count - 1;
        d.Context.WriteTransaction([&](TSqliteDatabase& db) {
            std::vector<std::string> tables = {d.Table()};
            for (const TFieldDef& field : d.Def.Fields) {
                if (field.Kind == TFieldKind::fkMemo) {
                    tables.push_back("\"" + MemoTable(d.Def, field) + "\"");
                }
            }
            for (const std::string& table : tables) {
                TSqliteStatement remove(db,
                                        "DELETE FROM " + table + " WHERE recno BETWEEN ?1 AND ?2");
                remove.Bind(1, static_cast<int64_t>(first))
                    .Bind(2, static_cast<int64_t>(last))
                    .Run();
                // Later records move up so record numbers stay 1, 2, 3 ... ; through negative
                // numbers, since no two records may share a number at any moment.
                TSqliteStatement shift(
                    db, "UPDATE " + table + " SET recno = -(recno - ?1) WHERE recno > ?2");
                shift.Bind(1, static_cast<int64_t>(count))
                    .Bind(2, static_cast<int64_t>(last))
                    .Run();
                db.Exec("UPDATE " + table + " SET recno = -recno WHERE recno < 0");
            }
        });
        return r4Success;
    });
}

long d4recNo(TDataFile* data) {
    return static_cast<long>(Use(data, "data file").RecNo);
}

int d4delete(TDataFile* data) {
    TDataFile& d = Use(data, "data file");
    return Guard(d.Context, [&] {
        const int64_t record = d.RecNo;
        if (record <= 0) {
            d.Context.Raise("No current record to delete in " + d.Def.Name);
        }
        d.MoveTo(0);  // writes what was changed in it first, as every move does
        d.Context.WriteTransaction([&](TSqliteDatabase&) {
            std::vector<std::string> tables = {d.Table()};
            for (const TFieldDef& field : d.Def.Fields) {
                if (field.Kind == TFieldKind::fkMemo) {
                    tables.push_back("\"" + MemoTable(d.Def, field) + "\"");
                }
            }
            // Prepared once per context: expiry removes a hundred thousand records in a row.
            for (const std::string& table : tables) {
                const TPooledStatement remove(d.Context,
                                              "DELETE FROM " + table + " WHERE recno = ?1");
                remove->Bind(1, record).Run();
            }
        });
        return r4Success;
    });
}

// Removed records are gone at once; there is nothing left to pack.
int d4pack(TDataFile* data) {
    return d4flush(data);
}

int d4memoCompress(TDataFile* data) {
    TDataFile& d = Use(data, "data file");
    return Guard(d.Context, [&] {
        d.Flush();
        // Hand freed pages back to the file system; the checkpoint makes the file itself shrink.
        TSqliteDatabase& db = d.Context.Database();
        TSqliteStatement vacuum(db, "PRAGMA incremental_vacuum");
        while (vacuum.Step()) {
        }
        TSqliteStatement checkpoint(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        checkpoint.Step();
        return r4Success;
    });
}

const char* f4str(TField* field) {
    TField& f = Use(field, "field");
    return Guard(f.Data.Context, [&] {
        const TFieldValue& value = f.Data.Value(f.Index);
        f.Text = f.Def.Kind == TFieldKind::fkDate      ? ShownDate(value.Text)
                 : f.Def.Kind == TFieldKind::fkNumeric ? std::to_string(value.Number)
                                                       : value.Text;
        return f.Text.c_str();
    });
}

long f4int(TField* field) {
    TField& f = Use(field, "field");
    return Guard(f.Data.Context, [&] {
        const TFieldValue& value = f.Data.Value(f.Index);
        if (f.Def.Kind == TFieldKind::fkNumeric) {
            return static_cast<long>(value.Number);
        }
        return static_cast<long>(ParseInteger(value.Text).value_or(0));
    });
}

const char* f4memoStr(TField* field) {
    TField& f = Use(field, "field");
    return Guard(f.Data.Context, [&] {
        f.Text = f.Data.Value(f.Index).Text;
        return f.Text.c_str();
    });
}

unsigned f4memoLen(TField* field) {
    TField& f = Use(field, "field");
    return Guard(f.Data.Context,
                 [&] { return static_cast<unsigned>(f.Data.Value(f.Index).Text.size()); });
}

void f4assign(TField* field, const char* text) {
    TField& f = Use(field, "field");
    Guard(f.Data.Context, [&] { AssignText(f, text ? text : ""); });
}

void f4assignInt(TField* field, int value) {
    TField& f = Use(field, "field");
    Guard(f.Data.Context, [&] { AssignNumber(f, value); });
}

void f4assignLong(TField* field, long value) {
    TField& f = Use(field, "field");
    Guard(f.Data.Context, [&] { AssignNumber(f, value); });
}

int f4memoAssign(TField* field, const char* text) {
    TField& f = Use(field, "field");
    return Guard(f.Data.Context, [&] {
        AssignText(f, text ? text : "");
        return r4Success;
    });
}

int f4memoAssignN(TField* field, const char* text, unsigned length) {
    TField& f = Use(field, "field");
    return Guard(f.Data.Context, [&] {
        AssignText(f, text != nullptr ? std::string_view(text, length) : std::string_view());
        return r4Success;
    });
}

TRelation* relate4init(TDataFile* data) {
    TDataFile& d = Use(data, "data file");
    d.Context.Relations.push_back(std::make_unique<TRelation>(d));
    return d.Context.Relations.back().get();
}

int relate4querySet(TRelation* relation, const char* expression) {
    TRelation& r = Use(relation, "relation");
    return Guard(r.Data.Context, [&] {
        const std::string_view text = expression ? expression : "";
        r.Filter.reset();
        if (!TrimBlanks(text).empty()) {
            r.Filter = CompileFilter(r.Data.Def, text);
        }
        return r4Success;
    });
}

int relate4sortSet(TRelation* relation, const char* expression) {
    TRelation& r = Use(relation, "relation");
    return Guard(r.Data.Context, [&] {
        const std::string_view text = expression ? expression : "";
        r.Sort.reset();
        if (!TrimBlanks(text).empty()) {
            r.Sort = CompileSort(r.Data.Def, text);
        }
        return r4Success;
    });
}

int relate4top(TRelation* relation) {
    TRelation& r = Use(relation, "relation");
    return Guard(r.Data.Context, [&] { return r.Top(); });
}

int relate4bottom(TRelation* relation) {
    TRelation& r = Use(relation, "relation");
    return Guard(r.Data.Context, [&] { return r.Bottom(); });
}

int relate4skip(TRelation* relation, long count) {
    TRelation& r = Use(relation, "relation");
    return Guard(r.Data.Context, [&] { return r.Skip(count); });
}

int relate4free(TRelation* relation, int closeFiles) {
    if (relation == nullptr) {
        return -1;
    }
    TDataFile& data = relation->Data;
    TEngineContext& context = data.Context;
    std::erase_if(context.Relations, [&](const auto& open) { return open.get() == relation; });
    if (closeFiles != 0) {
        try {
            return d4close(&data);
        } catch (const std::exception&) {
            return -1;
        }
    }
    return r4Success;
}
