#include "ArticleCounts.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "Schema.h"
#include "Sqlite.h"

size_t ServedBodySize(std::string_view body, bool hasHeaderBlock) {
    if (hasHeaderBlock) {
        return body.size();
    }
    size_t first = 0;
    size_t last = body.size();
    while (first < last && static_cast<unsigned char>(body[first]) <= ' ') {
        ++first;
    }
    while (last > first && static_cast<unsigned char>(body[last - 1]) <= ' ') {
        --last;
    }
    return last - first;
}

std::string ArticleCountSql() {
    const std::string counts = std::string("\"") + ArticleCountTable + "\"";
    const auto add = [&](const char* group, const char* change) {
        return "INSERT INTO " + counts + "(\"GroupNo\", \"Articles\") VALUES (" + group + ", " +
               change + ") ON CONFLICT(\"GroupNo\") DO UPDATE SET \"Articles\" = \"Articles\" + " +
               change + ";\n";
    };
    return "CREATE TABLE IF NOT EXISTS " + counts +
           "(\"GroupNo\" INTEGER PRIMARY KEY, \"Articles\" INTEGER NOT NULL);\n"
           "CREATE TRIGGER IF NOT EXISTS \"ARTICLE_COUNTADDED\" AFTER INSERT ON \"ARTICLE\" "
           "BEGIN\n" +
           add("NEW.\"GroupNo\"", "1") +
           "END;\n"
           "CREATE TRIGGER IF NOT EXISTS \"ARTICLE_COUNTREMOVED\" AFTER DELETE ON \"ARTICLE\" "
           "BEGIN\n" +
           add("OLD.\"GroupNo\"", "-1") +
           "END;\n"
           "CREATE TRIGGER IF NOT EXISTS \"ARTICLE_COUNTMOVED\" AFTER UPDATE OF \"GroupNo\" ON "
           "\"ARTICLE\" WHEN OLD.\"GroupNo\" <> NEW.\"GroupNo\" BEGIN\n" +
           add("OLD.\"GroupNo\"", "-1") + add("NEW.\"GroupNo\"", "1") + "END;\n";
}

void CountBodySizes(TSqliteDatabase& db) {
    // Read first, written after: the rows are not changed under the statement reading them.
    std::vector<std::pair<int64_t, int64_t>> sizes;
    {
        TSqliteStatement bodies(
            db,
            "SELECT a.recno, h.text IS NOT NULL AND h.text <> '', b.text FROM \"ARTICLE\" a "
            "LEFT JOIN \"ARTICLE_HeaderText\" h ON h.recno = a.recno "
            "LEFT JOIN \"ARTICLE_MessageTex\" b ON b.recno = a.recno WHERE a.\"BodyBytes\" < 0");
        while (bodies.Step()) {
            sizes.emplace_back(bodies.ColumnInt64(0),
                               static_cast<int64_t>(ServedBodySize(bodies.ColumnBytes(2),
                                                                   bodies.ColumnInt64(1) != 0)));
        }
    }
    TSqliteStatement update(db, "UPDATE \"ARTICLE\" SET \"BodyBytes\" = ?1 WHERE recno = ?2");
    for (const auto& [recno, size] : sizes) {
        update.Reset();
        update.Bind(1, size).Bind(2, recno).Run();
    }
}

void CountGroupArticles(TSqliteDatabase& db) {
    const std::string counts = std::string("\"") + ArticleCountTable + "\"";
    db.Exec("DELETE FROM " + counts + ";\nINSERT INTO " + counts +
            "(\"GroupNo\", \"Articles\") SELECT \"GroupNo\", count(*) FROM \"ARTICLE\" "
            "GROUP BY \"GroupNo\";");
}
