// The store's tables, fields and tags, defined once. The engine creates whatever is missing
// when it opens a store, so a new store directory needs no installation step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TSqliteDatabase;

// 2: the article's header block as it came (HeaderText), kept since version 2 only.
// 3: the highest local article number handed out per group name (NUMBERING).
// 4: the size of the body as newsreaders get it (ARTICLE's BodyBytes), and each group's number
//    of articles (ARTICLECOUNT), so neither an overview nor GROUP reads through a group.
inline constexpr int StoreSchemaVersion = 4;

// Kept up to date by triggers on the article table, whoever writes it.
inline constexpr char ArticleCountTable[] = "ARTICLECOUNT";

enum class TFieldKind {
    fkCharacter,  // text cut to the field's width; trailing blanks carry no meaning
    fkNumeric,    // integer
    fkDate,       // stored as "yyyymmdd", "" when blank
    fkMemo,       // text of any length, kept apart from the record (see MemoTable)
};

struct TFieldDef {
    std::string Name;
    TFieldKind Kind;
    int Width;  // characters, for character fields
    // Read with every row a relation visits; the other fields of a record are read together
    // when one of them is first asked for, so listing a big group stays light.
    bool Listed = true;
    // A numeric field's value until one is assigned, also in rows written by a version that did
    // not know the field.
    int64_t Blank = 0;
};

struct TTagDef {
    std::string Name;   // tag name as callers select it
    std::string Field;  // the key field
    // Columns after the key in the tag's index: the queries the store makes through the tag also
    // name these, and an index that covers them answers in one step.
    std::string MoreColumns = {};
};

struct TTableDef {
    std::string Name;
    std::vector<TFieldDef> Fields;
    std::vector<TTagDef> Tags;

    // Index of the field with that name in any letter case, or -1.
    int FieldIndex(std::string_view name) const;
    const TTagDef* FindTag(std::string_view name) const;
};

// Memo texts live in a table of their own per memo field, keyed by record number, so that
// scanning records never reads through article bodies.
std::string MemoTable(const TTableDef& table, const TFieldDef& field);

// Widest header value the article table keeps without cutting it.
inline constexpr int HeaderFieldWidth = 15000;

// The definition of the table with that name in any letter case, or nullptr.
const TTableDef* FindTableDef(std::string_view name);

// Creates the missing tables and indexes, and the control table's one record; a store of an
// earlier version is brought up to this one, all in one transaction. Raises EEngineError, with the
// store left as it was, when that fails; file names the store in the message.
void CreateMissingTables(TSqliteDatabase& db, const std::string& file);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);
