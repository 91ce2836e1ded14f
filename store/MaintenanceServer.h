// The write side of the store: adding and updating groups, storing downloaded articles with
// their attachments, and purging. Keeps its four tables open for its whole life.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <vector>

#include "Articles.h"
#include "EngineHandles.h"
#include "Groups.h"

class TMaintenanceServer {
public:
    // Longest header value kept; a longer one is cut.
    static constexpr int MaxHeaderLength = 15000;

    // Raises EEngineError when the store cannot be opened.
    TMaintenanceServer();
    ~TMaintenanceServer();
    TMaintenanceServer(const TMaintenanceServer&) = delete;
    TMaintenanceServer& operator=(const TMaintenanceServer&) = delete;

    // Adds the group under the next group number. No check for a group of the same name is
    // made. Returns false when the record could not be added.
    bool AddNewsGroup(const TNewsGroup& group);
    // Adds the groups in their order under the next group numbers, as AddNewsGroup one by one
    // would, in one transaction: a list load adds 150,000 groups. All or nothing: returns false,
    // with nothing added and the counter as it was, when a record could not be added.
    bool AddNewsGroups(const std::vector<TNewsGroup>& groups);

    // Records a download into the group with that number (decimal text). Returns false, and
    // changes nothing, when there is no such group.
    bool UpdateGroup(int lastArticle, const QString& groupNo, bool subscribed,
                     const QString& lastDownload);

    // Appends the article under the group's next local number, with its attachments, all or
    // nothing; an article whose message-id the group holds already is not stored again. Returns
    // false when it could not be written.
    bool StoreArticle(const TArticle& article, int groupNo);

    // A downloaded article: stored as StoreArticle does, and in the same transaction the group
    // records lastArticle as its last downloaded article, so a run stopped at any moment resumes
    // neither before nor after it. Returns false when the group held the article already (its
    // last article moves all the same). Raises EEngineError, having written nothing, when
    // something could not be written or there is no such group.
    bool StoreDownloaded(const TArticle& article, int groupNo, int lastArticle,
                         const QString& lastDownload);

    // Empties the article and attachment tables, and with groups also the group table,
    // restarting group numbers at 1. Article numbers go on per group name after the highest one
    // handed out before.
    void Purge(bool withGroups);

    // Deletes, in every group, the articles stored before that local day, with their
    // attachments, and returns how many went. The others keep their numbers, and numbers go on
    // after the highest one handed out. An article without a date of storing stays. Works in
    // short transactions, each deleting some articles whole, so readers and a download go on
    // meanwhile. Raises EEngineError when the store fails; what was deleted before stays deleted.
    int DeleteArticlesStoredBefore(const QDate& day);

    // Stores the whole text, NUL bytes included, in a memo field of the record being built.
    void MemoAssign(const QByteArray& text, TField* field);

    const QString DatabaseDirectory;

private:
    // Appends the article unless the group holds its message-id; false then. Raises
    // EEngineError when a write fails.
    bool Append(const TArticle& article, int groupNo);
    bool Holds(int groupNo, const QByteArray& messageId);
    void AppendGroup(long number, const TNewsGroup& group);
    // The local number for a new article of the group: after its last stored article and after
    // every number its name was ever given, which it records as given.
    long NextArticleNumber(int groupNo, long afterStored);
    // The numbers of the groups that may hold articles: those whose names were given article
    // numbers.
    std::vector<long> NumberedGroups();
    // Deletes up to ExpiryBatch of the group's articles stored before the day ("yyyymmdd"), the
    // lowest numbers first, with their attachments; returns how many.
    int DeleteSomeStoredBefore(long groupNo, const QByteArray& day);

    TEngineContextPtr FContext;
    TDataFile* FNewsgroup = nullptr;
    TDataFile* FControl = nullptr;
    TDataFile* FArticle = nullptr;
    TDataFile* FAttachment = nullptr;
    TDataFile* FNumbering = nullptr;
    TIndexFile* FArticleIndex = nullptr;
};
