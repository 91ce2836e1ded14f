// The store as the local server reads it for one newsreader: groups and their counts, articles by
// number or message-id, and a range's overview lines, header values and numbers, each read by a
// statement prepared once for the session's own connection. Rows are handed to a visitor as
// views into the store's own copy, valid during the visit only; nothing of a group is gathered
// in memory. Raises EEngineError or ESqliteError when the store cannot be read.
//
// Lookups give what TQueryServer gives for the same store, byte for byte: the same rows, in the
// same order, trimmed in the same way.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <string_view>

#include "Articles.h"
#include "Groups.h"
#include "ReadConnection.h"
#include "StoreTables.h"

// Text as TQueryServer reads it back: every byte up to and including the blank removed at both
// ends.
std::string_view TrimmedStoreText(std::string_view text);

class TReaderStore {
public:
    // Which texts of an article a lookup reads (flags).
    enum TArticleTexts { atNone = 0, atHead = 1, atBody = 2 };

    struct TArticleView {
        int GroupNo = 0;
        int Number = 0;
        std::string_view MessageId;  // trimmed
        bool HasHeaderBlock = false;
        std::string_view HeaderBlock;  // with atHead
        std::string_view Body;         // with atBody, as stored
        // With atHead, for an article stored without its header block: its fields, trimmed.
        const TArticleFields* Fields = nullptr;
    };

    // An overview line's fields, untrimmed, and the body's size as newsreaders get it.
    struct TOverviewView {
        int Number = 0;
        std::string_view Subject, From, Date, MessageId, References, Lines;
        int64_t Bytes = 0;
    };

    // What HDR asks for: a field the store keeps, the body's size, or nothing the store keeps
    // (an empty value for every article).
    struct THeaderItem {
        QByteArray TArticleFields::*Field = nullptr;
        bool Bytes = false;
    };

    explicit TReaderStore(const QString& directory = ReadStoreDirectory());

    // Until EndSnapshot, everything read comes from one read transaction.
    void BeginSnapshot() { FConnection.BeginSnapshot(); }
    void EndSnapshot() { FConnection.EndSnapshot(); }

    // The group of that name, as TQueryServer::FindGroup finds and fills it.
    bool FindGroup(TGroup& group, const QString& name);
    // The number of articles the group holds; two index lookups and the kept count, however big
    // the group.
    int ArticleCount(int groupNo);
    // The lowest and highest article number of the group, both 0 when it has none.
    void ArticleBounds(int groupNo, int& first, int& last);

    // The article with that number in the group. False when there is none.
    bool ArticleByNumber(int groupNo, int64_t number, int texts,
                         const std::function<void(const TArticleView&)>& visit);
    // The article with that message-id in whichever group holds it, the preferred group first.
    bool ArticleById(const QByteArray& messageId, int preferredGroupNo, int texts,
                     const std::function<void(const TArticleView&)>& visit);
    // The number of the group's next article after, or previous article before, the number; 0
    // when there is none.
    int NeighbourArticle(int groupNo, int from, bool forward);

    // Every article of the group numbered low to high, in number order.
    void Overviews(int groupNo, int64_t low, int64_t high,
                   const std::function<void(const TOverviewView&)>& visit);
    bool OverviewById(const QByteArray& messageId, int preferredGroupNo,
                      const std::function<void(const TOverviewView&)>& visit);

    // The item's value (untrimmed) for every article of the group numbered low to high.
    void HeaderValues(int groupNo, int64_t low, int64_t high, const THeaderItem& item,
                      const std::function<void(int number, std::string_view value)>& visit);
    bool HeaderValueById(const QByteArray& messageId, int preferredGroupNo, const THeaderItem& item,
                         const std::function<void(int number, std::string_view value)>& visit);

    // The numbers of the group's articles from low to high, in order.
    void Numbers(int groupNo, int64_t low, int64_t high, const std::function<void(int)>& visit);

    // As TQueryServer::QueryStoredSince.
    void StoredSince(int groupNo, const QDateTime& since,
                     const std::function<void(const QByteArray& messageId)>& visit);

private:
    // The message-id as the store's lookups take it; false when no stored id can be that one.
    static bool LookupKey(const QByteArray& messageId, std::string& key);
    int64_t BodySize(int64_t recno);
    void ReadFields(int64_t recno, TArticleFields& fields);

    TReadConnection FConnection;
    TArticleFields FFields;  // the last old-style article's fields, reused
};
