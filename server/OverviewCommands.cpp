#include <QtGlobal>
#include <algorithm>

#include "CommandHandlers.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "ConnectInfo.h"

namespace {

QByteArray OverviewLine(const QByteArray& number, const RArticle& article) {
    return number + '\t' + LineValue(article.Subject) + '\t' + LineValue(article.ArticleFrom) +
           '\t' + LineValue(article.DateTimeCreate) + '\t' + LineValue(article.MessageId) + '\t' +
           LineValue(article.References) + '\t' + QByteArray::number(article.MessageText.size()) +
           '\t' + LineValue(article.Lines) + "\r\n";
}

// A header's value, or one of the metadata items ":bytes" and ":lines"; a header the store
// does not keep has an empty value.
QByteArray HeaderOf(const RArticle& article, const QByteArray& name) {
    if (qstricmp(name.constData(), ":bytes") == 0) {
        return QByteArray::number(article.MessageText.size());
    }
    if (qstricmp(name.constData(), ":lines") == 0) {
        return LineValue(article.Lines);
    }
    const TArticleHeader* header = FindHeader(name);
    return header != nullptr ? LineValue(article.*header->Field) : QByteArray();
}

// What OVER, HDR and XHDR select: one article by message-id, a range of the selected group,
// or its current article. Answers the failures itself, and then returns false.
struct TSelection {
    bool ById = false;
    qint64 Low = 0;
    qint64 High = -1;
    // The answer when no article is there after all (articles may be missing anywhere inside a
    // group); empty for an empty listing.
    QByteArray NoneThere;
};

bool Select(TConnectInfo& session, const QByteArray& argument, bool emptyRangeFails,
            TSelection& selection) {
    if (IsMessageId(argument)) {
        selection.ById = true;
        return true;
    }
    TQueryServer* store = SelectedStore(session);
    if (store == nullptr) {
        session.SendLine("412 No newsgroup selected");
        return false;
    }
    if (argument.isEmpty()) {
        if (session.CurrentArticle == 0) {
            session.SendLine("420 Current article number is invalid");
            return false;
        }
        selection.Low = selection.High = session.CurrentArticle;
        if (emptyRangeFails) {
            selection.NoneThere = "420 Current article number is invalid";  // it has gone since
        }
        return true;
    }
    int first = 0;
    int last = 0;
    store->ArticleBounds(store->CurrentGroupNo, first, last);
    if (!ParseRange(argument, last, selection.Low, selection.High)) {
        session.SendLine("501 Syntax error");
        return false;
    }
    if (emptyRangeFails) {
        selection.Low = std::max<qint64>(selection.Low, first);
        selection.High = std::min<qint64>(selection.High, last);
        if (selection.High < selection.Low || last == 0) {
            session.SendLine("423 No articles in that range");
            return false;
        }
        selection.NoneThere = "423 No articles in that range";
    }
    return true;
}

// Answers with one line per article of a selected range. Whether there is any shows only as they
// are read, so the status line waits for the first.
void InRange(TConnectInfo& session, const TSelection& selection, const QByteArray& status,
             const std::function<void(const QByteArray& number, const RArticle& article)>& visit) {
    bool any = false;
    const qint64 high = std::min<qint64>(selection.High, BeyondArticleNumbers - 1);
    if (selection.Low <= high) {
        SelectedStore(session)->QueryRange(
            static_cast<int>(selection.Low), static_cast<int>(high), [&](const RArticle& article) {
                if (!any) {
                    BeginBlock(session, status);
                    any = true;
                }
                visit(QByteArray::number(article.ArticleNo), article);
            });
    }
    if (!any && !selection.NoneThere.isEmpty()) {
        session.SendLine(selection.NoneThere);
        return;
    }
    if (!any) {
        BeginBlock(session, status);
    }
    EndBlock(session);
}

// Answers with the one line of the article with that message-id, whichever group holds it; its
// number is given as 0.
void ById(TConnectInfo& session, const QByteArray& messageId, const QByteArray& status,
          const std::function<void(const RArticle& article)>& visit) {
    RArticle article;
    int groupNo = 0;
    SelectedStore(session);  // the current group is searched first
    if (session.Store().GetArticleById(article, messageId, groupNo) != TQueryServer::ArticleFound) {
        session.SendLine("430 No article with that message-id");
        return;
    }
    BeginBlock(session, status);
    visit(article);
    EndBlock(session);
}

void Overview(TCommandContext& context) {
    TSelection selection;
    if (!Select(context.Session, context.Argument, true, selection)) {
        return;
    }
    const QByteArray status = "224 Overview information follows";
    if (selection.ById) {
        ById(context.Session, context.Argument, status,
             [&](const RArticle& article) { context.Session.Send(OverviewLine("0", article)); });
        return;
    }
    InRange(context.Session, selection, status,
            [&](const QByteArray& number, const RArticle& article) {
                context.Session.Send(OverviewLine(number, article));
            });
}

void Headers(TCommandContext& context, const QByteArray& status, bool emptyRangeFails) {
    const QByteArray name = context.Words[1];
    const QByteArray argument = context.Words.value(2);
    TSelection selection;
    if (!Select(context.Session, argument, emptyRangeFails, selection)) {
        return;
    }
    if (selection.ById) {
        ById(context.Session, argument, status, [&](const RArticle& article) {
            context.Session.SendLine("0 " + HeaderOf(article, name));
        });
        return;
    }
    InRange(context.Session, selection, status,
            [&](const QByteArray& number, const RArticle& article) {
                context.Session.SendLine(number + ' ' + HeaderOf(article, name));
            });
}

}  // namespace

void CmdXover(TCommandContext& context) {
    const QByteArray range = context.Argument;
    qint64 low = 0;
    qint64 high = 0;
    if (!range.isEmpty()) {
        const qsizetype dash = range.indexOf('-');
        low = ArticleNumber((dash < 0 ? range : range.left(dash)).trimmed());
        high = ArticleNumber((dash < 0 ? range : range.mid(dash + 1)).trimmed());
        if (low < 0 || high < 0) {
            context.Session.SendLine("420 No Articles Selected");
            return;
        }
    }
    TQueryServer* store = SelectedStore(context.Session);
    if (store == nullptr) {
        context.Session.SendLine("412 No News Group Selected");
        return;
    }
    int first = 0;
    int last = 0;
    store->ArticleBounds(store->CurrentGroupNo, first, last);
    if (range.isEmpty()) {
        low = first;
        high = last;
    }
    if (last == 0 || (low > last && high > last) || (low < first && high < first)) {
        context.Session.SendLine("420 No articles selected");
        return;
    }
    TSelection selection;
    selection.Low = std::max<qint64>(low, first);
    selection.High = std::min<qint64>(high, last);
    if (low <= high) {
        selection.NoneThere = "423 No articles in that range";  // a gap inside the group
    }
    InRange(context.Session, selection, "224 data follows",
            [&](const QByteArray& number, const RArticle& article) {
                context.Session.Send(OverviewLine(number, article));
            });
}

void CmdOver(TCommandContext& context) {
    Overview(context);
}

void CmdXhdr(TCommandContext& context) {
    Headers(context, "221 Header follows", false);
}

void CmdHdr(TCommandContext& context) {
    Headers(context, "225 Headers follow", true);
}
