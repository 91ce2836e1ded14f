#include "Schema.h"

#include <algorithm>
#include <cctype>

#include "ArticleCounts.h"
#include "EngineError.h"
#include "Sqlite.h"

namespace {

TFieldDef Char(const char* name, int width) {
    return {name, TFieldKind::fkCharacter, width};
}
TFieldDef Header(const char* name) {
    return {name, TFieldKind::fkCharacter, HeaderFieldWidth, false};
}
// The one header that group listings read for every article.
TFieldDef ListedHeader(const char* name) {
    return Char(name, HeaderFieldWidth);
}
TFieldDef Number(const char* name) {
    return {name, TFieldKind::fkNumeric, 0};
}
// Unknown (-1) until counted: a row written by a version that kept none is counted when served.
TFieldDef BodySize(const char* name) {
    return {name, TFieldKind::fkNumeric, 0, true, -1};
}
TFieldDef Date(const char* name) {
    return {name, TFieldKind::fkDate, 8};
}
TFieldDef Memo(const char* name) {
    return {name, TFieldKind::fkMemo, 0, false};
}

const std::vector<TTableDef>& Tables() {
    static const std::vector<TTableDef> tables = {
        {"NEWSGROUP",
         {Number("NGROUPNO"), Char("GROUPNAME", 250), Char("POSTING", 250), Char("TIMEZONE", 64),
          Char("NDATECREAT", 64), Char("DISTRIBUTI", 250), Number("LASTART"), Char("LASTDLOAD", 64),
          Char("SUBSCRIBED", 1)},
         {{"GROUPNAME", "GROUPNAME"}, {"GNOTAG", "NGROUPNO"}}},
        {"Control", {Number("LASTNEWSGR")}, {}},
        {"ARTICLE",
         {Number("GroupNo"),         Number("ArticleNo"),
          Header("ArticleFro"),      Date("DateCreate"),
          Header("DateTimeCr"),      Char("TimeCreate", 8),
          ListedHeader("MessageId"), Memo("Newsgroups"),
          Header("Subject"),         Memo("Path"),
          Header("FollowupTo"),      Header("Expires"),
          Header("ReplyTo"),         Header("Sender"),
          Header("Reference"),       Header("Control"),
          Header("Distributi"),      Header("Keywords"),
          Header("Summary"),         Header("Approved"),
          Header("Lines"),           Memo("XRef"),
          Header("Organisati"),      Memo("MessageTex"),
          Memo("HeaderText"),        BodySize("BodyBytes")},
         {{"ARTICLENO", "ArticleNo"},
          {"MESSAGEID", "MessageId", "\"GroupNo\""},
          {"GROUPNO", "GroupNo", "\"ArticleNo\""}}},
        {"ATTACHMENT",
         {Number("ATTACHNO"), Number("GROUPNO"), Number("ARTICLENO"), Memo("ATTACHMENT")},
         {}},
        // Never purged: newsreaders remember what they read by number, so a group's numbers
        // go on after the highest one handed out, whatever was purged since.
        {"NUMBERING", {Char("GROUPNAME", 250), Number("LASTNUMBER")}, {{"GROUPNAME", "GROUPNAME"}}},
    };
    return tables;
}

std::string SqlType(const TFieldDef& field) {
    return field.Kind == TFieldKind::fkNumeric
               ? "INTEGER NOT NULL DEFAULT " + std::to_string(field.Blank)
               : "TEXT NOT NULL DEFAULT ''";
}

std::string CreateTableSql(const TTableDef& table) {
    // The rowid is the record number: records are numbered 1, 2, 3 ... in the order appended.
    std::string sql = "CREATE TABLE IF NOT EXISTS \"" + table.Name + "\"(recno INTEGER PRIMARY KEY";
    std::string memos;
    for (const TFieldDef& field : table.Fields) {
        if (field.Kind == TFieldKind::fkMemo) {
            memos += "CREATE TABLE IF NOT EXISTS \"" + MemoTable(table, field) +
                     "\"(recno INTEGER PRIMARY KEY, text TEXT NOT NULL);\n";
        } else {
            sql += ", \"" + field.Name + "\" " + SqlType(field);
        }
    }
    return sql + ");\n" + memos;
}

std::string CreateIndexSql(const std::string& table, const std::string& name,
                           const std::string& columns) {
    return "CREATE INDEX IF NOT EXISTS \"" + table + "_" + name + "\" ON \"" + table + "\"(" +
           columns + ");\n";
}

std::string SchemaSql() {
    std::string sql;
    for (const TTableDef& table : Tables()) {
        sql += CreateTableSql(table);
        for (const TTagDef& tag : table.Tags) {
            const std::string more = tag.MoreColumns.empty() ? "" : ", " + tag.MoreColumns;
            sql += CreateIndexSql(table.Name, tag.Name, "\"" + tag.Field + "\"" + more);
        }
    }
    // The store finds an article's attachments without a tag.
    sql += CreateIndexSql("ATTACHMENT", "ARTICLE", "\"GROUPNO\", \"ARTICLENO\"");
    sql +=
        "INSERT INTO \"Control\"(recno, \"LASTNEWSGR\") SELECT 1, 0 "
        "WHERE NOT EXISTS (SELECT 1 FROM \"Control\");\n";
    // A store from before version 3 starts its numbering from the articles it holds.
    sql +=
        "INSERT INTO \"NUMBERING\"(\"GROUPNAME\", \"LASTNUMBER\") "
        "SELECT n.\"GROUPNAME\", max(a.\"ArticleNo\") FROM \"ARTICLE\" a "
        "JOIN \"NEWSGROUP\" n ON n.\"NGROUPNO\" = a.\"GroupNo\" "
        "WHERE NOT EXISTS (SELECT 1 FROM \"NUMBERING\") GROUP BY n.\"GROUPNAME\";\n";
    sql += ArticleCountSql();
    return sql;
}

int64_t UserVersion(TSqliteDatabase& db) {
    TSqliteStatement version(db, "PRAGMA user_version");
    version.Step();
    return version.ColumnInt64(0);
}

// Columns a table of an earlier version lacks; a table that is missing altogether is created
// whole afterwards.
void AddMissingColumns(TSqliteDatabase& db) {
    for (const TTableDef& table : Tables()) {
        TSqliteStatement columns(db, "SELECT name FROM pragma_table_info(?1)");
        columns.BindText(1, table.Name);
        std::vector<std::string> present;
        while (columns.Step()) {
            present.emplace_back(columns.ColumnBytes(0));
        }
        for (const TFieldDef& field : table.Fields) {
            const bool there = std::any_of(present.begin(), present.end(), [&](const auto& name) {
                return EqualsIgnoringCase(name, field.Name);
            });
            if (!present.empty() && !there && field.Kind != TFieldKind::fkMemo) {
                db.Exec("ALTER TABLE \"" + table.Name + "\" ADD COLUMN \"" + field.Name + "\" " +
                        SqlType(field));
            }
        }
    }
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int TTableDef::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < Fields.size(); ++i) {
        if (EqualsIgnoringCase(Fields[i].Name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const TTagDef* TTableDef::FindTag(std::string_view name) const {
    for (const TTagDef& tag : Tags) {
        if (EqualsIgnoringCase(tag.Name, name)) {
            return &tag;
        }
    }
    return nullptr;
}

std::string MemoTable(const TTableDef& table, const TFieldDef& field) {
    return table.Name + "_" + field.Name;
}

const TTableDef* FindTableDef(std::string_view name) {
    for (const TTableDef& table : Tables()) {
        if (EqualsIgnoringCase(table.Name, name)) {
            return &table;
        }
    }
    return nullptr;
}

void CreateMissingTables(TSqliteDatabase& db, const std::string& file) {
    const int64_t found = UserVersion(db);
    if (found == StoreSchemaVersion) {
        return;
    }
    if (found > StoreSchemaVersion) {
        // What a newer Parlowen keeps is unknown here: "bringing it up to date" would mark it
        // as this version's and have the newer one skip its own changes later.
        throw EEngineError("Parlowen's article store " + file +
                           " was written by a newer version (" + std::to_string(found) +
                           ", this one knows up to " + std::to_string(StoreSchemaVersion) +
                           "); it is left as it was. Use that version of Parlowen with it.");
    }
    // Freed pages go back to the file on request, so purges can shrink the store. The journal
    // mode already wrote the file's header, so the setting takes effect through a VACUUM,
    // which costs nothing while the file is still empty.
    TSqliteStatement tables(db, "SELECT count(*) FROM sqlite_master");
    tables.Step();
    if (tables.ColumnInt64(0) == 0) {
        tables.Reset();
        db.Exec("PRAGMA auto_vacuum = INCREMENTAL");
        db.Exec("VACUUM");
    }
    try {
        TSqliteTransaction transaction(db);
        // Another process may have brought it up to date while this one waited.
        if (UserVersion(db) != StoreSchemaVersion) {
            // Earlier versions only lacked tables, indexes and columns; what is kept beside the
            // articles is counted from them.
            AddMissingColumns(db);
            db.Exec(SchemaSql());
            CountBodySizes(db);
            CountGroupArticles(db);
            db.Exec("PRAGMA user_version = " + std::to_string(StoreSchemaVersion));
        }
        transaction.Commit();
    } catch (const std::exception& e) {
        throw EEngineError(
            "Parlowen's article store " + file + " could not be brought up to date from version " +
            std::to_string(found) + " to version " + std::to_string(StoreSchemaVersion) +
            " and is left as it was: " + e.what());
    }
}
