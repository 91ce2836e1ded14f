// The read side of the store: selecting a group, listing its articles and fetching articles by
// local number or message-id. Created for one piece of work on one thread; it opens the tables
// an operation needs for that operation only.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

#include "Articles.h"
#include "EngineHandles.h"
#include "Groups.h"

class TQueryServer {
public:
    // NNTP reply codes that GetArticle answers with.
    static constexpr int ArticleFound = 220;
    static constexpr int NoGroupSelected = 412;
    static constexpr int NotAnArticleSpec = 420;
    static constexpr int NoArticleWithNumber = 423;
    static constexpr int NoArticleWithId = 430;

    TQueryServer();

    // Finds the group by name and fills the record from the group table only: Count, First and
    // Last are left alone. Returns false when there is no such group. Leaves the selection alone.
    bool FindGroup(TGroup& group, const QString& name);

    // The lowest and highest article number of the group, both 0 when it has none. Two ordered
    // lookups, however big the group.
    void ArticleBounds(int groupNo, int& first, int& last);

    // Every article of the selected group numbered low to high, in number order, without its
    // attachments. Reads one article at a time, however long the range.
    void QueryRange(int low, int high, const std::function<void(const RArticle&)>& visit);

    // Finds the group by name and lists its articles. When the group is not there, the group
    // record is left as it was and CurrentGroupNo becomes 0. Raises EEngineError on a store error.
    void SelectGroup(TGroup& group, const QString& name);

    // The article given by "<message-id>" or by its local number in the selected group.
    // Returns one of the reply codes above; the article is filled only on ArticleFound.
    int GetArticle(RArticle& article, const QByteArray& which);

    // The article with that message-id (compared octet by octet) in whichever group holds it,
    // the selected group first, without its attachments; no group needs to be selected.
    // Returns ArticleFound with the holding group's number, or NoArticleWithId.
    int GetArticleById(RArticle& article, const QByteArray& messageId, int& groupNo);

    // The number of the selected group's next article after, or previous article before, the
    // given number; 0 when there is none.
    int NeighbourArticle(int from, bool forward);

    // The message-ids of the group's articles stored at or after the local date and time.
    void QueryStoredSince(int groupNo, const QDateTime& since,
                          const std::function<void(const QByteArray& messageId)>& visit);

    // Lists the articles of the group (all groups when empty) stored on or after the date
    // ("yyyymmdd", or empty for every date) into lstArticleId or lstArticle, in number order.
    // first and last get the lowest and highest number, and are left alone when none matches.
    // Raises EEngineError on a store error, or when the group or date text is not a number.
    void QueryArticles(const QString& group, const QString& date, const QString& listName,
                       int& first, int& last);

    // The position of the article number in lstArticle, or -1.
    int FindArticleIndex(int articleNo) const;

    // Empties the list of that name ("lstArticle", "lstArticleId" or "lstAttachment").
    void ClearList(const QString& listName);

    int CurrentGroupNo = 0;
    int CurrentIndex = -1;
    std::vector<TArticleId> lstArticleId;
    std::vector<TArticleSummary> lstArticle;
    std::vector<TAttachment> lstAttachment;
    const QString DatabaseDirectory;

private:
    TEngineContextPtr FContext;
};
