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
    int Low = 0;
    int High = -1;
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
        selection.Low = std::max(selection.Low, first);
        selection.High = std::min(selection.High, last);
        if (selection.High < selection.Low || last == 0) {
            session.SendLine("423 No articles in that range");
            return false;
        }
    }
    return true;
}

// Answers with one line per article of a selected range.
void InRange(TConnectInfo& session, const TSelection& selection, const QByteArray& status,
             const std::function<void(const QByteArray& number, const RArticle& article)>& visit) {
    BeginBlock(session, status);
    SelectedStore(session)->QueryRange(selection.Low, selection.High, [&](const RArticle& article) {
        visit(QByteArray::number(article.ArticleNo), article);
    });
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
    int low = 0;
    int high = 0;
    if (!range.isEmpty()) {
        bool lowOk = false;
        bool highOk = false;
        const qsizetype dash = range.indexOf('-');
        low = (dash < 0 ? range : range.left(dash)).trimmed().toInt(&lowOk);
        high = (dash < 0 ? range : range.mid(dash + 1)).trimmed().toInt(&highOk);
        if (!lowOk || !highOk) {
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
    if ((low > last && high > last) || (low < first && high < first)) {
        context.Session.SendLine("420 No articles selected");
        return;
    }
    BeginBlock(context.Session, "224 data follows");
    store->QueryRange(std::max(low, first), std::min(high, last), [&](const RArticle& article) {
        context.Session.Send(OverviewLine(QByteArray::number(article.ArticleNo), article));
    });
    EndBlock(context.Session);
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
