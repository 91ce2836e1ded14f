#include <QtGlobal>

#include "CommandHandlers.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "ConnectInfo.h"

namespace {

enum class TPart { Whole, Head, Body, Status };

struct TLookup {
    int Code = 0;    // 220 found; else 412, 420, 423, 430, or 501 for an argument that is none
    int Number = 0;  // in the selected group; 0 for an article found elsewhere
    RArticle Article;
};

// Finds the article the way ARTICLE, HEAD, BODY and STAT name it: by message-id in whichever
// group holds it, or by number — or as the current article — in the selected group. A number
// found becomes the current article.
TLookup LookUp(TConnectInfo& session, const QByteArray& argument) {
    TLookup lookup;
    TQueryServer* selected = SelectedStore(session);
    if (IsMessageId(argument)) {
        int groupNo = 0;
        lookup.Code = session.Store().GetArticleById(lookup.Article, argument, groupNo);
        lookup.Number = selected != nullptr && groupNo == selected->CurrentGroupNo
                            ? lookup.Article.ArticleNo
                            : 0;
        return lookup;
    }
    if (selected == nullptr) {
        lookup.Code = TQueryServer::NoGroupSelected;
        return lookup;
    }
    QByteArray number = argument;
    if (argument.isEmpty()) {
        if (session.CurrentArticle == 0) {
            lookup.Code = TQueryServer::NotAnArticleSpec;  // no current article
            return lookup;
        }
        number = QByteArray::number(session.CurrentArticle);
    } else if (const qint64 asked = ArticleNumber(argument); asked >= BeyondArticleNumbers) {
        // No group holds it, and the store would fail on a number that big.
        lookup.Code = TQueryServer::NoArticleWithNumber;
        return lookup;
    } else if (asked >= 0) {
        number = QByteArray::number(asked);  // without the leading zeros some readers send
    }
    lookup.Code = selected->GetArticle(lookup.Article, number);
    if (lookup.Code == TQueryServer::NotAnArticleSpec) {
        lookup.Code = 501;
    } else if (lookup.Code == TQueryServer::NoArticleWithNumber && argument.isEmpty()) {
        lookup.Code = TQueryServer::NotAnArticleSpec;  // the current article is gone
    } else if (lookup.Code == TQueryServer::ArticleFound) {
        lookup.Number = lookup.Article.ArticleNo;
        session.CurrentArticle = lookup.Number;
    }
    return lookup;
}

QByteArray FailureText(int code) {
    switch (code) {
        case TQueryServer::NoGroupSelected:
            return "412 No newsgroup selected";
        case TQueryServer::NotAnArticleSpec:
            return "420 Current article number is invalid";
        case TQueryServer::NoArticleWithNumber:
            return "423 No article with that number";
        case TQueryServer::NoArticleWithId:
            return "430 No article with that message-id";
        default:
            return "501 Syntax error";
    }
}

void Answer(TCommandContext& context, TPart part) {
    TConnectInfo& session = context.Session;
    const TLookup lookup = LookUp(session, context.Argument);
    if (lookup.Code != TQueryServer::ArticleFound) {
        if (part != TPart::Whole) {
            session.SendLine(FailureText(lookup.Code));
        } else if (lookup.Code == TQueryServer::NoGroupSelected) {
            session.SendLine("412 No News Group Selected");
        } else {
            const int code = lookup.Code == 501 ? TQueryServer::NotAnArticleSpec : lookup.Code;
            session.SendLine(QByteArray::number(code) + " Article error");
        }
        return;
    }
    // A number is shown as it was asked for, as ARTICLE always has.
    const bool byNumber = !context.Argument.isEmpty() && !IsMessageId(context.Argument);
    const QByteArray number = byNumber ? context.Argument : QByteArray::number(lookup.Number);
    const QByteArray id = lookup.Article.MessageId;
    switch (part) {
        case TPart::Whole:
            session.SendLine("220 " + number + ' ' + id + " article");
            session.TextBuffer = HeadText(lookup.Article) + "\r\n" + BodyText(lookup.Article);
            session.BytesSent = static_cast<int32_t>(session.TextBuffer.size());
            session.Send(session.TextBuffer);
            break;
        case TPart::Head:
            session.SendLine("221 " + number + ' ' + id + " head");
            session.Send(HeadText(lookup.Article) + ".\r\n");
            break;
        case TPart::Body:
            session.SendLine("222 " + number + ' ' + id + " body");
            session.Send(BodyText(lookup.Article));
            break;
        case TPart::Status:
            session.SendLine("223 " + number + ' ' + id + " status");
            break;
    }
}

void Move(TCommandContext& context, bool forward) {
    TConnectInfo& session = context.Session;
    TQueryServer* store = SelectedStore(session);
    if (store == nullptr) {
        session.SendLine("412 No newsgroup selected");
        return;
    }
    if (session.CurrentArticle == 0) {
        session.SendLine("420 Current article number is invalid");
        return;
    }
    const int number = store->NeighbourArticle(session.CurrentArticle, forward);
    RArticle article;
    if (number == 0 ||
        store->GetArticle(article, QByteArray::number(number)) != TQueryServer::ArticleFound) {
        session.SendLine(forward ? "421 No next article in this group"
                                 : "422 No previous article in this group");
        return;
    }
    session.CurrentArticle = number;
    session.SendLine("223 " + QByteArray::number(number) + ' ' + article.MessageId + " retrieved");
}

}  // namespace

void CmdArticle(TCommandContext& context) {
    Answer(context, TPart::Whole);
}
void CmdHead(TCommandContext& context) {
    Answer(context, TPart::Head);
}
void CmdBody(TCommandContext& context) {
    Answer(context, TPart::Body);
}
void CmdStat(TCommandContext& context) {
    Answer(context, TPart::Status);
}
void CmdNext(TCommandContext& context) {
    Move(context, true);
}
void CmdLast(TCommandContext& context) {
    Move(context, false);
}
