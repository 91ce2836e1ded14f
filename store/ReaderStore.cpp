/*
 * Answers a newsreader's reads through one TReadConnection. Each method binds group numbers,
 * number ranges or a message-id key to SQL built from fixed fragments, then hands each row to a
 * visitor as string views into the statement's current row. Character fields are cut at a NUL and
 * trimmed, while memo fields are only trimmed, so values match TQueryServer. Message-id lookups go
 * through LookupKey first and take the preferred group's copy first. A negative stored size is
 * replaced by BodySize. Old articles without a header block get their fields from ReadFields into
 * the reused FFields.
 */
#include "ReaderStore.h"

#include <array>
#include <charconv>
#include <cstring>

#include "ArticleCounts.h"
#include "EngineError.h"
#include "Expression.h"

namespace {

using TQuery = TReadConnection::TQuery;

// A character field (never a memo) also ends at a NUL byte, as the engine hands it out.
std::string_view CharacterValue(std::string_view text) {
    // find returns npos when there is no NUL, so min keeps the whole text. For example, "ab\0 c"
    // gives "ab" before trimming.
    return TrimmedStoreText(text.substr(0, std::min(text.size(), text.find('\0'))));
}

// A linear scan of ArticleMemoFields comparing member pointers. Any member not listed there counts
// as a character field.
bool IsMemo(QByteArray TArticleFields::*member) {
    for (const TArticleFieldMap& field : ArticleMemoFields) {
        if (field.Member == member) {
            return true;
        }
    }
    return false;
}

// Reads the field of the article row "a".
std::string ColumnSql(QByteArray TArticleFields::*member) {
    for (const TArticleFieldMap& field : ArticleCharacterFields) {
        if (field.Member == member) {
            return std::string("a.\"") + field.Field + "\"";
        }
    }
    // A memo field lives in its own table, ARTICLE_ followed by the field, with one row per
    // article recno, read by a subquery. A member in neither list reads as an empty literal.
    for (const TArticleFieldMap& field : ArticleMemoFields) {
        if (field.Member == member) {
            return std::string("(SELECT text FROM \"ARTICLE_") + field.Field +
                   "\" WHERE recno = a.recno)";
        }
    }
    return "''";
}

// A field's value as TQueryServer reads it back.
std::string_view FieldValue(std::string_view raw, bool memo) {
    return memo ? TrimmedStoreText(raw) : CharacterValue(raw);
}

// A message-id lookup takes the selected group's copy of a crossposted article, else the first
// stored.
constexpr char ById[] = "a.\"MessageId\" = ?1";
// GroupNo = ?2 is 1 for the preferred group and 0 otherwise, so DESC puts that copy first. Ties
// fall back to the lowest recno.
constexpr char PreferredFirst[] = "a.\"GroupNo\" = ?2 DESC, a.recno";

// The article row's columns a lookup reads: 0 recno, 1 group, 2 number, 3 message-id, 4 the
// header block (or whether there is one), 5 the body.
std::string MakeArticleSql(int texts, const char* where, const char* order) {
    std::string sql = "SELECT a.recno, a.\"GroupNo\", a.\"ArticleNo\", a.\"MessageId\", ";
    // With no texts, column 4 is a constant 0 and column 5 is NULL, so nothing is joined.
    if (texts == TReaderStore::atNone) {
        sql += "0, NULL FROM \"ARTICLE\" a";
    } else {
        // Without atHead the header table is still joined, but only whether its text is present
        // and non-empty is read, which VisitArticle needs to set HasHeaderBlock.
        sql +=
            (texts & TReaderStore::atHead) != 0 ? "h.text" : "h.text IS NOT NULL AND h.text <> ''";
        sql += (texts & TReaderStore::atBody) != 0 ? ", b.text" : ", NULL";
        sql += " FROM \"ARTICLE\" a LEFT JOIN \"ARTICLE_HeaderText\" h ON h.recno = a.recno";
        // The body table is joined only when its text is read.
        if ((texts & TReaderStore::atBody) != 0) {
            sql += " LEFT JOIN \"ARTICLE_MessageTex\" b ON b.recno = a.recno";
        }
    }
    return sql + " WHERE " + where + " ORDER BY " + order + " LIMIT 1";
}

// Made once: every command of a session asks for one of them.
const std::string& ArticleSql(int texts, bool byId) {
    // Holds eight strings, two for each texts value from 0 to 3. The even slot looks up by group
    // and number, the odd slot by message-id. The function-local static is built once.
    static const auto made = [] {
        std::array<std::string, 8> sql;
        for (int texts = 0; texts < 4; ++texts) {
            sql[texts * 2] =
                MakeArticleSql(texts, "a.\"GroupNo\" = ?1 AND a.\"ArticleNo\" = ?2", "a.recno");
            sql[texts * 2 + 1] = MakeArticleSql(texts, ById, PreferredFirst);
        }
        return sql;
    }();
    // texts must be 0 to 3. For example, atHead | atBody with byId gives slot 3 * 2 + 1 = 7.
    return made[static_cast<size_t>(texts * 2 + (byId ? 1 : 0))];
}

// Both bounds are inclusive, and articles sharing a number come out in recno order.
constexpr char InRange[] =
    " FROM \"ARTICLE\" a WHERE a.\"GroupNo\" = ?1 AND a.\"ArticleNo\" >= ?2 AND "
    "a.\"ArticleNo\" <= ?3 ORDER BY a.\"ArticleNo\", a.recno";

// Column positions match OverviewOf's indexes, with recno last at 8 for BodySize.
constexpr char OverviewColumns[] =
    "SELECT a.\"ArticleNo\", a.\"Subject\", a.\"ArticleFro\", a.\"DateTimeCr\", a.\"MessageId\", "
    "a.\"Reference\", a.\"Lines\", a.\"BodyBytes\", a.recno";

std::string HeaderItemSql(const TReaderStore::THeaderItem& item) {
    // The body size wins over a field. No field gives an empty literal for every row.
    if (item.Bytes) {
        return "a.\"BodyBytes\"";
    }
    return item.Field != nullptr ? ColumnSql(item.Field) : "''";
}

int Int(const TSqliteStatement& row, int column) {
    return static_cast<int>(row.ColumnInt64(column));
}

}  // namespace

std::string_view TrimmedStoreText(std::string_view text) {
    size_t first = 0;
    size_t last = text.size();
    // Bytes are compared unsigned so that UTF-8 bytes above 127 are kept. Every byte from 0 up to
    // the blank goes, so "\t x\r\n" becomes "x".
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') {
        ++first;
    }
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') {
        --last;
    }
    return text.substr(first, last - first);
}

TReaderStore::TReaderStore(const QString& directory) : FConnection(directory) {}

bool TReaderStore::LookupKey(const QByteArray& messageId, std::string& key) {
    key = messageId.toStdString();
    if (key.find('\0') != std::string::npos) {
        // The store's expressions end at a NUL byte, so such an id never made a lookup.
        throw EEngineError("Expression error: unterminated string in a message-id");
    }
    if (DbaseStringLiteral(key).empty()) {
        return false;  // no literal can hold it, and no lookup was ever made with it
    }
    // For example, an id ending in two blanks is looked up without them, matching the stored
    // value.
    while (!key.empty() && key.back() == ' ') {
        key.pop_back();  // as character fields keep them
    }
    return true;
}

bool TReaderStore::FindGroup(TGroup& group, const QString& name) {
    // As a seek on the name tag: the key ends at a NUL byte, is cut to the field's width and
    // keeps no trailing blanks.
    std::string key = name.left(250).toStdString();
    // name.left counts characters, but one character can take several UTF-8 bytes, so the byte
    // string is cut again to 250. find gives npos when there is no NUL, which never wins the min.
    key.resize(std::min({key.size(), key.find('\0'), size_t{250}}));
    while (!key.empty() && key.back() == ' ') {
        key.pop_back();
    }
    // GROUPNAME is compared exactly with the prepared key, and the lowest recno wins when names
    // repeat.
    const TQuery found(
        FConnection,
        "SELECT \"NGROUPNO\", \"GROUPNAME\", \"LASTDLOAD\", \"LASTART\", \"POSTING\", "
        "\"NDATECREAT\" FROM \"NEWSGROUP\" WHERE \"GROUPNAME\" = ?1 ORDER BY recno "
        "LIMIT 1");
    found->BindText(1, key);
    if (!found->Step()) {
        return false;
    }
    const auto text = [&](int column) {
        const std::string_view value = CharacterValue(found->ColumnBytes(column));
        return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    };
    group.GroupNo = Int(*found, 0);
    group.GroupName = text(1);
    group.LastDownload = text(2);
    group.LastArticle = Int(*found, 3);
    group.Posting = text(4);
    group.DateCreated = text(5);
    return true;
}

int TReaderStore::ArticleCount(int groupNo) {
    const TQuery count(FConnection, std::string("SELECT \"Articles\" FROM \"") + ArticleCountTable +
                                        "\" WHERE \"GroupNo\" = ?1");
    count->Bind(1, groupNo);
    return count->Step() ? Int(*count, 0) : 0;
}

void TReaderStore::ArticleBounds(int groupNo, int& first, int& last) {
    // Each end on its own, so each is one step down the index.
    const TQuery bounds(
        FConnection,
        "SELECT (SELECT min(\"ArticleNo\") FROM \"ARTICLE\" WHERE \"GroupNo\" = ?1), "
        "(SELECT max(\"ArticleNo\") FROM \"ARTICLE\" WHERE \"GroupNo\" = ?1)");
    bounds->Bind(1, groupNo);
    // The outer SELECT always yields one row, so Step's result is not checked. A group with no
    // articles makes both subqueries NULL.
    bounds->Step();
    first = Int(*bounds, 0);
    last = Int(*bounds, 1);
}

void TReaderStore::ReadFields(int64_t recno, TArticleFields& fields) {
    // Built once from ArticleHeaderFields, so its column order matches the loop below, which reads
    // them back by position.
    static const std::string sql = [] {
        std::string columns;
        for (const TArticleHeader& header : ArticleHeaderFields) {
            columns += (columns.empty() ? "" : ", ") + ColumnSql(header.Field);
        }
        return "SELECT " + columns + " FROM \"ARTICLE\" a WHERE a.recno = ?1";
    }();
    const TQuery row(FConnection, sql);
    row->Bind(1, recno);
    const bool found = row->Step();
    int column = 0;
    for (const TArticleHeader& header : ArticleHeaderFields) {
        // When no row has that recno, every field is set empty rather than left as it was.
        const std::string_view raw = found ? row->ColumnBytes(column) : std::string_view();
        const std::string_view value = FieldValue(raw, IsMemo(header.Field));
        fields.*header.Field = QByteArray(value.data(), static_cast<qsizetype>(value.size()));
        ++column;
    }
}

namespace {

// Steps the statement once and reads columns in MakeArticleSql's order. The views point into the
// row and last only while visit runs, since the TQuery resets the statement when it goes.
bool VisitArticle(TQuery& row, int texts, TArticleFields& fields,
                  const std::function<void(int64_t, TArticleFields&)>& readFields,
                  const std::function<void(const TReaderStore::TArticleView&)>& visit) {
    if (!row->Step()) {
        return false;
    }
    TReaderStore::TArticleView article;
    article.GroupNo = Int(*row, 1);
    article.Number = Int(*row, 2);
    article.MessageId = CharacterValue(row->ColumnBytes(3));
    if ((texts & TReaderStore::atHead) != 0) {
        article.HeaderBlock = row->ColumnBytes(4);
        article.HasHeaderBlock = !article.HeaderBlock.empty();
    } else {
        // Column 4 is then the presence test, or the constant 0 with atNone.
        article.HasHeaderBlock = row->ColumnInt64(4) != 0;
    }
    if ((texts & TReaderStore::atBody) != 0) {
        article.Body = row->ColumnBytes(5);
    }
    // ReadFields runs a second query while row is still lent. Its SQL differs, so it takes its own
    // kept statement.
    if ((texts & TReaderStore::atHead) != 0 && !article.HasHeaderBlock) {
        // Stored before header blocks were kept: the head is made from the fields.
        readFields(row->ColumnInt64(0), fields);
        article.Fields = &fields;
    }
    visit(article);
    return true;
}

}  // namespace

bool TReaderStore::ArticleByNumber(int groupNo, int64_t number, int texts,
                                   const std::function<void(const TArticleView&)>& visit) {
    TQuery row(FConnection, ArticleSql(texts, false));
    row->Bind(1, groupNo).Bind(2, number);
    return VisitArticle(
        row, texts, FFields, [this](int64_t recno, TArticleFields& f) { ReadFields(recno, f); },
        visit);
}

bool TReaderStore::ArticleById(const QByteArray& messageId, int preferredGroupNo, int texts,
                               const std::function<void(const TArticleView&)>& visit) {
    std::string key;
    if (!LookupKey(messageId, key)) {
        return false;
    }
    TQuery row(FConnection, ArticleSql(texts, true));
    row->BindText(1, key).Bind(2, preferredGroupNo);
    return VisitArticle(
        row, texts, FFields, [this](int64_t recno, TArticleFields& f) { ReadFields(recno, f); },
        visit);
}

int TReaderStore::NeighbourArticle(int groupNo, int from, bool forward) {
    // from itself is excluded. Going back, recno DESC makes duplicates of a number yield the
    // highest recno.
    const TQuery next(
        FConnection,
        forward
            ? "SELECT \"ArticleNo\" FROM \"ARTICLE\" WHERE \"GroupNo\" = ?1 AND \"ArticleNo\" > ?2 "
              "ORDER BY \"ArticleNo\", recno LIMIT 1"
            : "SELECT \"ArticleNo\" FROM \"ARTICLE\" WHERE \"GroupNo\" = ?1 AND \"ArticleNo\" < ?2 "
              "ORDER BY \"ArticleNo\" DESC, recno DESC LIMIT 1");
    next->Bind(1, groupNo).Bind(2, from);
    return next->Step() ? Int(*next, 0) : 0;
}

int64_t TReaderStore::BodySize(int64_t recno) {
    // Column 0 is 1 when a non-empty header block is stored, 0 when it is empty and NULL when
    // absent. ServedBodySize gets the body and whether that test was true.
    const TQuery body(FConnection,
                      "SELECT (SELECT text <> '' FROM \"ARTICLE_HeaderText\" WHERE recno = ?1), "
                      "(SELECT text FROM \"ARTICLE_MessageTex\" WHERE recno = ?1)");
    body->Bind(1, recno);
    body->Step();
    return static_cast<int64_t>(ServedBodySize(body->ColumnBytes(1), body->ColumnInt64(0) != 0));
}

namespace {

TReaderStore::TOverviewView OverviewOf(const TSqliteStatement& row) {
    TReaderStore::TOverviewView overview;
    overview.Number = Int(row, 0);
    overview.Subject = CharacterValue(row.ColumnBytes(1));
    overview.From = CharacterValue(row.ColumnBytes(2));
    overview.Date = CharacterValue(row.ColumnBytes(3));
    overview.MessageId = CharacterValue(row.ColumnBytes(4));
    overview.References = CharacterValue(row.ColumnBytes(5));
    overview.Lines = CharacterValue(row.ColumnBytes(6));
    overview.Bytes = row.ColumnInt64(7);
    return overview;
}

}  // namespace

void TReaderStore::Overviews(int groupNo, int64_t low, int64_t high,
                             const std::function<void(const TOverviewView&)>& visit) {
    const TQuery rows(FConnection, std::string(OverviewColumns) + InRange);
    rows->Bind(1, groupNo).Bind(2, low).Bind(3, high);
    while (rows->Step()) {
        TOverviewView overview = OverviewOf(*rows);
        // A negative size marks a row with no stored size. BodySize then reads this row's recno
        // from column 8 through a different kept statement while rows stays lent.
        if (overview.Bytes < 0) {
            overview.Bytes = BodySize(rows->ColumnInt64(8));  // written by a version that kept none
        }
        visit(overview);
    }
}

bool TReaderStore::OverviewById(const QByteArray& messageId, int preferredGroupNo,
                                const std::function<void(const TOverviewView&)>& visit) {
    std::string key;
    if (!LookupKey(messageId, key)) {
        return false;
    }
    // The SQL is assembled on each call, but its text never changes, so it still finds the same
    // kept statement.
    const TQuery row(FConnection, std::string(OverviewColumns) + " FROM \"ARTICLE\" a WHERE " +
                                      ById + " ORDER BY " + PreferredFirst + " LIMIT 1");
    row->BindText(1, key).Bind(2, preferredGroupNo);
    if (!row->Step()) {
        return false;
    }
    TOverviewView overview = OverviewOf(*row);
    if (overview.Bytes < 0) {
        overview.Bytes = BodySize(row->ColumnInt64(8));
    }
    visit(overview);
    return true;
}

namespace {

// The value of the item in the row read by HeaderItemSql (column 1; recno in column 2).
template <typename BodySize>
void VisitHeaderValue(const TSqliteStatement& row, const TReaderStore::THeaderItem& item, bool memo,
                      BodySize&& bodySize,
                      const std::function<void(int number, std::string_view value)>& visit) {
    // Row layout: column 0 is the number, 1 the item and 2 the recno, as HeaderValues and
    // HeaderValueById select them.
    if (!item.Bytes) {
        visit(Int(row, 0), FieldValue(row.ColumnBytes(1), memo));
        return;
    }
    int64_t bytes = row.ColumnInt64(1);
    if (bytes < 0) {
        bytes = bodySize(row.ColumnInt64(2));  // written by a version that kept none
    }
    // 24 bytes hold any int64 in decimal, at most 19 digits and a sign. A size of 1234 becomes the
    // view "1234", valid only during visit since it points at this buffer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, bytes).ptr;
    visit(Int(row, 0), std::string_view(digits, static_cast<size_t>(end - digits)));
}

}  // namespace

void TReaderStore::HeaderValues(int groupNo, int64_t low, int64_t high, const THeaderItem& item,
                                const std::function<void(int, std::string_view)>& visit) {
    const TQuery rows(FConnection,
                      "SELECT a.\"ArticleNo\", " + HeaderItemSql(item) + ", a.recno" + InRange);
    rows->Bind(1, groupNo).Bind(2, low).Bind(3, high);
    const bool memo = item.Field != nullptr && IsMemo(item.Field);
    // Passed to VisitHeaderValue so that the free function can reach the private BodySize through
    // this lambda.
    const auto bodySize = [this](int64_t recno) { return BodySize(recno); };
    while (rows->Step()) {
        VisitHeaderValue(*rows, item, memo, bodySize, visit);
    }
}

bool TReaderStore::HeaderValueById(const QByteArray& messageId, int preferredGroupNo,
                                   const THeaderItem& item,
                                   const std::function<void(int, std::string_view)>& visit) {
    std::string key;
    if (!LookupKey(messageId, key)) {
        return false;
    }
    const TQuery row(FConnection, "SELECT a.\"ArticleNo\", " + HeaderItemSql(item) +
                                      ", a.recno FROM \"ARTICLE\" a WHERE " + ById + " ORDER BY " +
                                      PreferredFirst + " LIMIT 1");
    row->BindText(1, key).Bind(2, preferredGroupNo);
    if (!row->Step()) {
        return false;
    }
    const auto bodySize = [this](int64_t recno) { return BodySize(recno); };
    VisitHeaderValue(*row, item, item.Field != nullptr && IsMemo(item.Field), bodySize, visit);
    return true;
}

void TReaderStore::Numbers(int groupNo, int64_t low, int64_t high,
                           const std::function<void(int)>& visit) {
    const TQuery rows(FConnection, std::string("SELECT a.\"ArticleNo\"") + InRange);
    rows->Bind(1, groupNo).Bind(2, low).Bind(3, high);
    while (rows->Step()) {
        visit(Int(*rows, 0));
    }
}

void TReaderStore::StoredSince(int groupNo, const QDateTime& since,
                               const std::function<void(const QByteArray&)>& visit) {
    // Both the day bound and the per-row comparison use local time, which is how DateCreate and
    // TimeCreate are stored.
    const QDateTime local = since.toLocalTime();
    const TQuery rows(
        FConnection,
        "SELECT \"DateCreate\", \"TimeCreate\", \"MessageId\" FROM \"ARTICLE\" "
        "WHERE \"GroupNo\" = ?1 AND \"DateCreate\" >= ?2 ORDER BY \"ArticleNo\", recno");
    // DateCreate is compared as text. Fixed-width yyyyMMdd digits sort like dates, so this drops
    // whole earlier days, and the time is checked below.
    rows->Bind(1, groupNo)
        .BindText(2, local.date().toString(QStringLiteral("yyyyMMdd")).toStdString());
    while (rows->Step()) {
        // Stored as "yyyymmdd" and the local "hh:nn:ss" of the moment it was stored, and read
        // as the engine shows them.
        const std::string_view day = rows->ColumnBytes(0);
        // The stored yyyymmdd is reordered to dd/MM/yyyy before parsing. A day of any other length
        // gives an empty string and so an invalid date.
        const QString shown = day.size() == 8
                                  ? QString::fromLatin1(day.substr(6, 2).data(), 2) + u'/' +
                                        QString::fromLatin1(day.substr(4, 2).data(), 2) + u'/' +
                                        QString::fromLatin1(day.substr(0, 4).data(), 4)
                                  : QString();
        const QDate date = QDate::fromString(shown, QStringLiteral("dd/MM/yyyy"));
        const std::string_view time = CharacterValue(rows->ColumnBytes(1));
        const QDateTime stored(
            date,
            QTime::fromString(QString::fromLatin1(time.data(), static_cast<qsizetype>(time.size())),
                              QStringLiteral("hh:mm:ss")));
        // A row whose date or time fails to parse is still visited, as is one at or after the
        // moment.
        if (!stored.isValid() || stored >= local) {
            const std::string_view id = CharacterValue(rows->ColumnBytes(2));
            visit(QByteArray(id.data(), static_cast<qsizetype>(id.size())));
        }
    }
}
