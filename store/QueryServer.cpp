#include "QueryServer.h"

#include <algorithm>

#include "Expression.h"
#include "StoreTables.h"

namespace {

constexpr int GroupNameKeyLength = 250;

// An optional sign and digits only: these texts go into expressions, and must not change them.
bool IsDecimal(const QByteArray& text) {
    const qsizetype start = !text.isEmpty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (text.size() <= start) {
        return false;
    }
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

void SelectTag(TDataFile* data, const char* tag) {
    d4tagSelect(data, i4tag(i4open(data, nullptr), tag));
}

// The whole memo, NUL bytes included.
QByteArray MemoText(TField* field) {
    const char* text = f4memoStr(field);
    return QByteArray(text, f4memoLen(field));
}

// Every field of the current article record, trimmed at both ends; but an article stored with
// its header block keeps that and its body as they came, for newsreaders to get byte for byte.
void FillArticle(TDataFile* article, TArticleFields& fields) {
    for (const TArticleFieldMap& field : ArticleCharacterFields) {
        fields.*field.Member = TrimmedText(f4str(d4field(article, field.Field)));
    }
    for (const TArticleFieldMap& field : ArticleMemoFields) {
        fields.*field.Member = MemoText(d4field(article, field.Field));
        if (field.Member != &TArticleFields::HeaderBlock &&
            field.Member != &TArticleFields::MessageText) {
            fields.*field.Member = TrimmedText(fields.*field.Member);
        }
    }
    if (fields.HeaderBlock.isEmpty()) {
        fields.MessageText = TrimmedText(fields.MessageText);
    }
    fields.ArticleNo = static_cast<int>(f4int(d4field(article, "ArticleNo")));
}

}  // namespace

TQueryServer::TQueryServer()
    : DatabaseDirectory(ReadStoreDirectory()), FContext(NewStoreContext()) {}

bool TQueryServer::FindGroup(TGroup& group, const QString& name) {
    TOpenTable newsgroup(FContext.get(), TablePath(DatabaseDirectory, "NEWSGROUP"));
    SelectTag(newsgroup, "GROUPNAME");
    const std::string key = name.left(GroupNameKeyLength).toStdString();
    if (d4seek(newsgroup, key.c_str()) != r4Success) {
        return false;
    }
    error4exitTest(FContext.get());
    group.GroupNo = static_cast<int>(f4int(d4field(newsgroup, "NGROUPNO")));
    group.GroupName = QString::fromUtf8(TrimmedText(f4str(d4field(newsgroup, "GROUPNAME"))));
    group.LastDownload = QString::fromUtf8(TrimmedText(f4str(d4field(newsgroup, "LASTDLOAD"))));
    group.LastArticle = static_cast<int>(f4int(d4field(newsgroup, "LASTART")));
    group.Posting = QString::fromUtf8(TrimmedText(f4str(d4field(newsgroup, "POSTING"))));
    group.DateCreated = QString::fromUtf8(TrimmedText(f4str(d4field(newsgroup, "NDATECREAT"))));
    return true;
}

void TQueryServer::SelectGroup(TGroup& group, const QString& name) {
    TGroup found = group;
    if (!FindGroup(found, name)) {
        CurrentGroupNo = 0;
        return;
    }
    CurrentGroupNo = found.GroupNo;
    CurrentIndex = 0;
    int first = 0;
    int last = 0;
    QueryArticles(QString::number(CurrentGroupNo), QString(), QStringLiteral("lstArticle"), first,
                  last);
    group = found;
    group.Count = static_cast<int>(lstArticle.size());
    group.First = first;
    group.Last = last;
}

void TQueryServer::ArticleBounds(int groupNo, int& first, int& last) {
    TOpenTable article(FContext.get(), TablePath(DatabaseDirectory, "ARTICLE"));
    TOpenRelation relation(article);
    const QByteArray query = "(GROUPNO = " + QByteArray::number(groupNo) + ")";
    relate4querySet(relation, query.constData());
    relate4sortSet(relation, "ARTICLENO");
    TField* number = d4field(article, "ARTICLENO");
    first = relate4top(relation) == r4Success ? static_cast<int>(f4int(number)) : 0;
    last = relate4bottom(relation) == r4Success ? static_cast<int>(f4int(number)) : 0;
}

void TQueryServer::QueryRange(int low, int high,
                              const std::function<void(const RArticle&)>& visit) {
    if (CurrentGroupNo == 0 || high < low) {
        return;
    }
    TOpenTable article(FContext.get(), TablePath(DatabaseDirectory, "ARTICLE"));
    SelectTag(article, "GROUPNO");
    TOpenRelation relation(article);
    const QByteArray query = "(GROUPNO=" + QByteArray::number(CurrentGroupNo) +
                             ").AND.(ARTICLENO>=" + QByteArray::number(low) +
                             ").AND.(ARTICLENO<=" + QByteArray::number(high) + ")";
    relate4querySet(relation, query.constData());
    relate4sortSet(relation, "ARTICLENO");
    RArticle current;
    for (int rc = relate4top(relation); rc == r4Success; rc = relate4skip(relation, 1)) {
        FillArticle(article, current);
        visit(current);
    }
}

int TQueryServer::GetArticleById(RArticle& result, const QByteArray& messageId, int& groupNo) {
    const std::string literal = DbaseStringLiteral(messageId.toStdString());
    if (literal.empty()) {
        return NoArticleWithId;
    }
    int found = 0;
    {
        TOpenTable article(FContext.get(), TablePath(DatabaseDirectory, "ARTICLE"));
        SelectTag(article, "MESSAGEID");
        TOpenRelation relation(article);
        const std::string query = "(MESSAGEID=" + literal + ")";
        relate4querySet(relation, query.c_str());
        TField* group = d4field(article, "GroupNo");
        for (int rc = relate4top(relation); rc == r4Success; rc = relate4skip(relation, 1)) {
            const int holder = static_cast<int>(f4int(group));
            if (found == 0 || holder == CurrentGroupNo) {
                found = holder;
            }
            if (holder == CurrentGroupNo) {
                break;
            }
        }
    }
    if (found == 0) {
        return NoArticleWithId;
    }
    const QByteArray query = "(GROUPNO=" + QByteArray::number(found) +
                             ").AND.(MESSAGEID=" + QByteArray::fromStdString(literal) + ")";
    TOpenTable article(FContext.get(), TablePath(DatabaseDirectory, "ARTICLE"));
    TOpenRelation relation(article);
    relate4querySet(relation, query.constData());
    if (relate4top(relation) != r4Success) {
        return NoArticleWithId;  // gone since the first look
    }
    FillArticle(article, result);
    result.Attachments = nullptr;
    groupNo = found;
    return ArticleFound;
}

int TQueryServer::NeighbourArticle(int from, bool forward) {
    if (CurrentGroupNo == 0) {
        return 0;
    }
    TOpenTable article(FContext.get(), TablePath(DatabaseDirectory, "ARTICLE"));
    TOpenRelation relation(article);
    const QByteArray query = "(GROUPNO=" + QByteArray::number(CurrentGroupNo) + ").AND.(ARTICLENO" +
                             (forward ? ">" : "<") + QByteArray::number(from) + ")";
    relate4querySet(relation, query.constData());
    relate4sortSet(relation, "ARTICLENO");
    const int rc = forward ? relate4top(relation) : relate4bottom(relation);
    return rc == r4Success ? static_cast<int>(f4int(d4field(article, "ARTICLENO"))) : 0;
}

void TQueryServer::QueryStoredSince(int groupNo, const QDateTime& since,
                                    const std::function<void(const QByteArray&)>& visit) {
    const QDateTime local = since.toLocalTime();
    TOpenTable article(FContext.get(), TablePath(DatabaseDirectory, "ARTICLE"));
    TOpenRelation relation(article);
    const QByteArray query = "(GROUPNO=" + QByteArray::number(groupNo) +
                             ").AND.(DATECREATE>=STOD(\"" +
                             local.date().toString(QStringLiteral("yyyyMMdd")).toLatin1() + "\"))";
    relate4querySet(relation, query.constData());
    relate4sortSet(relation, "ARTICLENO");
    TField* date = d4field(article, "DateCreate");
    TField* time = d4field(article, "TimeCreate");
    TField* messageId = d4field(article, "MessageId");
    for (int rc = relate4top(relation); rc == r4Success; rc = relate4skip(relation, 1)) {
        // Stored as the local "dd/mm/yyyy" and "hh:nn:ss" of the moment it was stored.
        const QDateTime stored(
            QDate::fromString(QString::fromLatin1(f4str(date)), QStringLiteral("dd/MM/yyyy")),
            QTime::fromString(QString::fromLatin1(TrimmedText(f4str(time))),
                              QStringLiteral("hh:mm:ss")));
        if (!stored.isValid() || stored >= local) {
            visit(TrimmedText(f4str(messageId)));
        }
    }
}

void TQueryServer::QueryArticles(const QString& group, const QString& date, const QString& listName,
                                 int& first, int& last) {
    const QByteArray groupText = group.toUtf8();
    const QByteArray dateText = date.toUtf8();
    if ((!groupText.isEmpty() && !IsDecimal(groupText)) ||
        (!dateText.isEmpty() && (dateText.size() != 8 || !IsDecimal(dateText)))) {
        throw EEngineError("Invalid group number or date for an article list: \"" +
                           group.toStdString() + "\", \"" + date.toStdString() + "\"");
    }
    TOpenTable article(FContext.get(), TablePath(DatabaseDirectory, "ARTICLE"));
    SelectTag(article, "GROUPNO");
    TOpenRelation relation(article);
    QByteArray expression;
    if (!groupText.isEmpty()) {
        expression = "(GROUPNO = " + groupText + ").AND.";
    }
    expression += "(DATECREATE>=STOD(\"" + dateText + "\"))";
    relate4querySet(relation, expression.constData());
    relate4sortSet(relation, "ARTICLE->ARTICLENO");
    error4exitTest(FContext.get());

    const bool wantIds = listName == QLatin1String("lstArticleId");
    ClearList(wantIds ? QStringLiteral("lstArticleId") : QStringLiteral("lstArticle"));
    TField* number = d4field(article, "ARTICLENO");
    TField* messageId = d4field(article, "MESSAGEID");
    bool any = false;
    for (int rc = relate4top(relation); rc == r4Success; rc = relate4skip(relation, 1)) {
        const int articleNo = static_cast<int>(f4int(number));
        if (!any) {
            first = articleNo;
            any = true;
        }
        if (wantIds) {
            lstArticleId.push_back({TrimmedText(f4str(messageId))});
        } else {
            lstArticle.push_back({articleNo, TrimmedText(f4str(messageId))});
        }
        last = articleNo;
    }
}

int TQueryServer::GetArticle(RArticle& result, const QByteArray& which) {
    if (CurrentGroupNo == 0) {
        return NoGroupSelected;
    }
    const bool byId = which.size() >= 2 && which.startsWith('<') && which.endsWith('>');
    if (!byId && !IsDecimal(which)) {
        return NotAnArticleSpec;
    }
    const QByteArray group = QByteArray::number(CurrentGroupNo);
    QByteArray expression;
    if (byId) {
        // The id is quoted with a delimiter it does not hold, so it is only ever compared.
        const std::string literal = DbaseStringLiteral(which.toStdString());
        if (literal.empty()) {
            CurrentIndex = -1;
            return NoArticleWithId;  // no stored id can hold all three delimiters either
        }
        expression =
            "(GROUPNO=" + group + ").AND.(MESSAGEID=" + QByteArray::fromStdString(literal) + ")";
    } else {
        expression = "(GROUPNO=" + group + ").AND.(ARTICLENO=" + which + ")";
    }

    TOpenTable article(FContext.get(), TablePath(DatabaseDirectory, "ARTICLE"));
    SelectTag(article, byId ? "MESSAGEID" : "ARTICLENO");
    TOpenRelation articleRelation(article);
    relate4querySet(articleRelation, expression.constData());
    if (relate4top(articleRelation) != r4Success) {
        CurrentIndex = -1;
        return byId ? NoArticleWithId : NoArticleWithNumber;
    }
    const int articleNo = static_cast<int>(f4int(d4field(article, "ArticleNo")));
    if (!byId) {
        CurrentIndex = 0;
        CurrentIndex = FindArticleIndex(articleNo);
    }

    TOpenTable attachment(FContext.get(), TablePath(DatabaseDirectory, "attachment"));
    i4open(attachment, nullptr);
    articleRelation.Free();  // the found article stays the current record
    TOpenRelation attachmentRelation(attachment);
    const QByteArray attachmentQuery =
        "(ARTICLENO=" + QByteArray::number(articleNo) + ").AND.(GROUPNO=" + group + ")";
    relate4querySet(attachmentRelation, attachmentQuery.constData());
    ClearList(QStringLiteral("lstAttachment"));
    TField* text = d4field(attachment, "ATTACHMENT");
    for (int rc = relate4top(attachmentRelation); rc == r4Success;
         rc = relate4skip(attachmentRelation, 1)) {
        lstAttachment.push_back({MemoText(text)});
    }

    FillArticle(article, result);
    result.Attachments = &lstAttachment;
    return ArticleFound;
}

int TQueryServer::FindArticleIndex(int articleNo) const {
    // lstArticle is in ascending number order, so halving finds the position a step-by-step
    // search from the current article would, without walking a big group.
    const auto found = std::lower_bound(
        lstArticle.begin(), lstArticle.end(), articleNo,
        [](const TArticleSummary& summary, int number) { return summary.ArticleNo < number; });
    if (found == lstArticle.end() || found->ArticleNo != articleNo) {
        return -1;
    }
    return static_cast<int>(found - lstArticle.begin());
}

void TQueryServer::ClearList(const QString& listName) {
    if (listName == QLatin1String("lstArticleId")) {
        lstArticleId.clear();
    } else if (listName == QLatin1String("lstArticle")) {
        lstArticle.clear();
    } else if (listName == QLatin1String("lstAttachment")) {
        lstAttachment.clear();
    }
}
