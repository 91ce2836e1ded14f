#include "MaintenanceServer.h"

#include <algorithm>
#include <unordered_set>

#include "ArticleCounts.h"
#include "Expression.h"
#include "StoreTables.h"

namespace {

void Empty(TDataFile* data) {
    d4zap(data, 1, d4recCountDo(data));
    d4pack(data);
}

// Articles deleted in one transaction: few enough that the store's lock is held for moments only.
constexpr int ExpiryBatch = 1000;

}  // namespace

TMaintenanceServer::TMaintenanceServer()
    : DatabaseDirectory(ReadStoreDirectory()), FContext(NewStoreContext()) {
    FNewsgroup = d4open(FContext.get(), TablePath(DatabaseDirectory, "Newsgroup").c_str());
    FControl = d4open(FContext.get(), TablePath(DatabaseDirectory, "Control").c_str());
    FArticle = d4open(FContext.get(), TablePath(DatabaseDirectory, "Article").c_str());
    FAttachment = d4open(FContext.get(), TablePath(DatabaseDirectory, "Attachment").c_str());
    FNumbering = d4open(FContext.get(), TablePath(DatabaseDirectory, "Numbering").c_str());
    d4tagSelect(FNumbering, i4tag(i4open(FNumbering, nullptr), "GROUPNAME"));
    FArticleIndex = i4open(FArticle, nullptr);
    d4tagSelect(FArticle, i4tag(FArticleIndex, "GROUPNO"));
    d4tagSelect(FNewsgroup, i4tag(i4open(FNewsgroup, nullptr), "GNOTAG"));
}

TMaintenanceServer::~TMaintenanceServer() {
    // Closing writes what is pending; a failure there has nowhere to go from a destructor.
    for (TDataFile* data : {FArticle, FAttachment, FControl, FNewsgroup, FNumbering}) {
        try {
            d4close(data);
        } catch (const EEngineError&) {
        }
    }
}

bool TMaintenanceServer::AddNewsGroup(const TNewsGroup& group) {
    try {
        // Counter and group together: another connection adding or purging groups meanwhile
        // would otherwise get the same number.
        TEngineTransaction transaction(FContext.get());
        d4go(FControl, 1);
        TField* counter = d4field(FControl, "LASTNEWSGR");
        const long number = f4int(counter) + 1;
        f4assignLong(counter, number);
        d4go(FControl, 1);  // moving writes the changed counter
        AppendGroup(number, group);
        transaction.Commit();
        return true;
    } catch (const EEngineError&) {
        return false;
    }
}

bool TMaintenanceServer::AddNewsGroups(const std::vector<TNewsGroup>& groups) {
    try {
        TEngineTransaction transaction(FContext.get());
        d4go(FControl, 1);
        TField* counter = d4field(FControl, "LASTNEWSGR");
        long number = f4int(counter);
        for (const TNewsGroup& group : groups) {
            AppendGroup(++number, group);
        }
        f4assignLong(counter, number);
        d4go(FControl, 1);  // moving writes the changed counter
        transaction.Commit();
        return true;
    } catch (const EEngineError&) {
        return false;
    }
}

void TMaintenanceServer::AppendGroup(long number, const TNewsGroup& group) {
    d4appendStart(FNewsgroup, 0);
    f4assignLong(d4field(FNewsgroup, "NGROUPNO"), number);
    f4assign(d4field(FNewsgroup, "GROUPNAME"), group.GroupName.toUtf8().constData());
    f4assign(d4field(FNewsgroup, "POSTING"), group.Posting.toUtf8().constData());
    f4assign(d4field(FNewsgroup, "NDATECREAT"), group.DateCreated.toUtf8().constData());
    f4assign(d4field(FNewsgroup, "TIMEZONE"), group.TimeZone.toUtf8().constData());
    f4assign(d4field(FNewsgroup, "DISTRIBUTI"), group.Distribution.toUtf8().constData());
    d4append(FNewsgroup);
    d4unlock(FNewsgroup);
}

bool TMaintenanceServer::UpdateGroup(int lastArticle, const QString& groupNo, bool subscribed,
                                     const QString& lastDownload) {
    if (d4seek(FNewsgroup, groupNo.toUtf8().constData()) != r4Success) {
        return false;
    }
    f4assign(d4field(FNewsgroup, "SUBSCRIBED"), subscribed ? "Y" : "");
    f4assignLong(d4field(FNewsgroup, "LASTART"), lastArticle);
    f4assign(d4field(FNewsgroup, "LASTDLOAD"), lastDownload.toUtf8().constData());
    d4flush(FNewsgroup);
    return true;
}

bool TMaintenanceServer::StoreArticle(const TArticle& article, int groupNo) {
    try {
        TEngineTransaction transaction(FContext.get());
        Append(article, groupNo);
        transaction.Commit();
        return true;
    } catch (const EEngineError&) {
        return false;
    }
}

bool TMaintenanceServer::StoreDownloaded(const TArticle& article, int groupNo, int lastArticle,
                                         const QString& lastDownload) {
    TEngineTransaction transaction(FContext.get());
    const bool stored = Append(article, groupNo);
    if (!UpdateGroup(lastArticle, QString::number(groupNo), true, lastDownload)) {
        throw EEngineError("the news group " + std::to_string(groupNo) + " is not in the store");
    }
    transaction.Commit();
    return stored;
}

bool TMaintenanceServer::Holds(int groupNo, const QByteArray& messageId) {
    // No message-id, or one no literal can hold: nothing to tell it by.
    const std::string literal = DbaseStringLiteral(messageId.left(MaxHeaderLength).toStdString());
    if (messageId.isEmpty() || literal.empty()) {
        return false;
    }
    if (messageId.contains('\0')) {
        // The query ends at a NUL byte: asked, it would fail, and so would every later run at
        // this same article. Such an id is kept cut at the NUL, so it tells no article apart.
        return false;
    }
    TOpenRelation same(FArticle);
    const std::string query =
        "(MESSAGEID=" + literal + ").AND.(GROUPNO=" + std::to_string(groupNo) + ")";
    relate4querySet(same, query.c_str());
    return relate4top(same) == r4Success;
}

bool TMaintenanceServer::Append(const TArticle& article, int groupNo) {
    // The same article comes again when the overview repeats a number, a range is fetched
    // twice, or the server renumbers its articles.
    if (Holds(groupNo, article.MessageId)) {
        return false;
    }
    TOpenRelation last(FArticle);
    const QByteArray query = "(GROUPNO = " + QByteArray::number(groupNo) + ")";
    relate4querySet(last, query.constData());
    relate4sortSet(last, "ARTICLENO");
    const long articleNo = NextArticleNumber(
        groupNo, relate4bottom(last) == r4Success ? f4int(d4field(FArticle, "ArticleNo")) : 0);

    d4appendStart(FArticle, 0);
    f4assignLong(d4field(FArticle, "GroupNo"), groupNo);
    f4assignLong(d4field(FArticle, "ArticleNo"), articleNo);
    for (const TArticleFieldMap& field : ArticleCharacterFields) {
        const QByteArray value = (article.*field.Member).left(MaxHeaderLength);
        f4assign(d4field(FArticle, field.Field), value.constData());
    }
    for (const TArticleFieldMap& field : ArticleMemoFields) {
        MemoAssign(article.*field.Member, d4field(FArticle, field.Field));
    }
    // Counted once here, so an overview never reads the body.
    const std::string_view body(article.MessageText.constData(),
                                static_cast<size_t>(article.MessageText.size()));
    f4assignLong(d4field(FArticle, "BodyBytes"),
                 static_cast<long>(ServedBodySize(body, !article.HeaderBlock.isEmpty())));
    d4append(FArticle);
    d4unlock(FArticle);

    int attachNo = 0;
    for (const TAttachment& attachment : article.Attachments) {
        d4appendStart(FAttachment, 0);
        f4assignLong(d4field(FAttachment, "GROUPNO"), groupNo);
        f4assignLong(d4field(FAttachment, "ARTICLENO"), articleNo);
        f4assignLong(d4field(FAttachment, "ATTACHNO"), ++attachNo);
        MemoAssign(attachment.Text, d4field(FAttachment, "ATTACHMENT"));
        d4append(FAttachment);
        d4unlock(FAttachment);
    }
    return true;
}

long TMaintenanceServer::NextArticleNumber(int groupNo, long afterStored) {
    // By name: a reload gives the group another number, and the newsreader knows it by name.
    if (d4seek(FNewsgroup, QByteArray::number(groupNo).constData()) != r4Success) {
        return afterStored + 1;  // no name to remember it by
    }
    const std::string name = f4str(d4field(FNewsgroup, "GROUPNAME"));
    TField* last = d4field(FNumbering, "LASTNUMBER");
    const bool known = d4seek(FNumbering, name.c_str()) == r4Success;
    const long next = std::max(afterStored, known ? f4int(last) : 0L) + 1;
    if (!known) {
        d4appendStart(FNumbering, 0);
        f4assign(d4field(FNumbering, "GROUPNAME"), name.c_str());
        f4assignLong(last, next);
        d4append(FNumbering);
    } else {
        f4assignLong(last, next);
        d4flush(FNumbering);
    }
    d4unlock(FNumbering);
    return next;
}

void TMaintenanceServer::Purge(bool withGroups) {
    {
        // All or nothing: a purge that fails half way must not leave old articles under group
        // numbers handed out again, nor a download's article between two of its steps.
        TEngineTransaction transaction(FContext.get());
        if (withGroups) {
            Empty(FNewsgroup);
            d4go(FControl, 1);
            f4assignLong(d4field(FControl, "LASTNEWSGR"), 0);
            d4flush(FControl);
        }
        Empty(FAttachment);
        Empty(FArticle);
        transaction.Commit();
    }
    d4memoCompress(FArticle);  // a checkpoint, which no transaction may hold open
}

std::vector<long> TMaintenanceServer::NumberedGroups() {
    // A group that holds articles was given their numbers under its name, so the numbering names
    // the few groups to look in where the group table may hold a provider's hundred thousand.
    std::vector<std::string> names;
    {
        TOpenRelation numbered(FNumbering);
        relate4querySet(numbered, "LASTNUMBER > 0");
        TField* name = d4field(FNumbering, "GROUPNAME");
        for (int rc = relate4top(numbered); rc == r4Success; rc = relate4skip(numbered, 1)) {
            names.push_back(f4str(name));
        }
    }
    std::vector<long> groups;
    for (const std::string& name : names) {
        const std::string literal = DbaseStringLiteral(name);
        TOpenRelation named(FNewsgroup);
        // A name no literal can hold: every group is looked in instead.
        const std::string query = literal.empty() ? "NGROUPNO > 0" : "GROUPNAME = " + literal;
        relate4querySet(named, query.c_str());
        TField* number = d4field(FNewsgroup, "NGROUPNO");
        for (int rc = relate4top(named); rc == r4Success; rc = relate4skip(named, 1)) {
            groups.push_back(f4int(number));
        }
    }
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    return groups;
}

int TMaintenanceServer::DeleteArticlesStoredBefore(const QDate& day) {
    const std::vector<long> groups = NumberedGroups();
    const QByteArray stamp = day.toString(QStringLiteral("yyyyMMdd")).toLatin1();
    int deleted = 0;
    for (const long groupNo : groups) {
        for (int some = ExpiryBatch; some == ExpiryBatch;) {
            TEngineTransaction transaction(FContext.get());
            some = DeleteSomeStoredBefore(groupNo, stamp);
            transaction.Commit();
            deleted += some;
        }
    }
    if (deleted > 0) {
        d4memoCompress(FArticle);  // the space goes back to the file system
    }
    return deleted;
}

int TMaintenanceServer::DeleteSomeStoredBefore(long groupNo, const QByteArray& day) {
    struct TDoomed {
        long Record;
        long ArticleNo;
    };
    std::vector<TDoomed> articles;
    {
        TOpenRelation old(FArticle);
        // A blank date sorts before every day, and says nothing of when the article came.
        const QByteArray query = "(GROUPNO=" + QByteArray::number(static_cast<qlonglong>(groupNo)) +
                                 ").AND.(DATECREATE>STOD(\"\")).AND.(DATECREATE<STOD(\"" + day +
                                 "\"))";
        relate4querySet(old, query.constData());
        relate4sortSet(old, "ARTICLENO");
        TField* number = d4field(FArticle, "ArticleNo");
        for (int rc = relate4top(old); rc == r4Success && articles.size() < ExpiryBatch;
             rc = relate4skip(old, 1)) {
            articles.push_back({d4recNo(FArticle), f4int(number)});
        }
    }
    if (articles.empty()) {
        return 0;
    }
    std::unordered_set<long> numbers;
    long lowest = articles.front().ArticleNo;
    long highest = lowest;
    for (const TDoomed& article : articles) {
        numbers.insert(article.ArticleNo);
        lowest = std::min(lowest, article.ArticleNo);
        highest = std::max(highest, article.ArticleNo);
    }
    std::vector<long> attachments;
    {
        TOpenRelation theirs(FAttachment);
        const QByteArray query =
            "(GROUPNO=" + QByteArray::number(static_cast<qlonglong>(groupNo)) +
            ").AND.(ARTICLENO>=" + QByteArray::number(static_cast<qlonglong>(lowest)) +
            ").AND.(ARTICLENO<=" + QByteArray::number(static_cast<qlonglong>(highest)) + ")";
        relate4querySet(theirs, query.constData());
        TField* number = d4field(FAttachment, "ARTICLENO");
        for (int rc = relate4top(theirs); rc == r4Success; rc = relate4skip(theirs, 1)) {
            if (numbers.contains(f4int(number))) {
                attachments.push_back(d4recNo(FAttachment));
            }
        }
    }
    for (const long record : attachments) {
        d4go(FAttachment, record);
        d4delete(FAttachment);
    }
    for (const TDoomed& article : articles) {
        d4go(FArticle, article.Record);
        d4delete(FArticle);
    }
    return static_cast<int>(articles.size());
}

void TMaintenanceServer::MemoAssign(const QByteArray& text, TField* field) {
    // By length: a body may hold NUL bytes, and the text after the first one is the article's too.
    f4memoAssignN(field, text.constData(), static_cast<unsigned>(text.size()));
}
