#include <QtGlobal>

#include "CommandHandlers.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "ConnectInfo.h"
#include "QueryServer.h"

namespace {

enum class TPart { Whole, Head, Body, Status };

int TextsOf(TPart part) {
    switch (part) {
        case TPart::Whole:
            return TReaderStore::atHead | TReaderStore::atBody;
        case TPart::Head:
            return TReaderStore::atHead;
        case TPart::Body:
            return TReaderStore::atBody;
        case TPart::Status:
            break;
    }
    return TReaderStore::atNone;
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

// The reply to a found article, straight into the session's reply queue: the status line, and
// the texts the command asks for.
void Reply(TConnectInfo& session, TPart part, const QByteArray& number,
           const TReaderStore::TArticleView& article) {
    static constexpr const char* Codes[] = {"220 ", "221 ", "222 ", "223 "};
    static constexpr const char* Words[] = {" article\r\n", " head\r\n", " body\r\n",
                                            " status\r\n"};
    const int index = static_cast<int>(part);
    QByteArray& out = session.ReplyBuffer();
    out.append(Codes[index]);
    out.append(number);
    out.append(' ');
    out.append(article.MessageId.data(), static_cast<qsizetype>(article.MessageId.size()));
    out.append(Words[index]);
    if (part == TPart::Whole || part == TPart::Head) {
        AppendHead(out, article);
        out.append(part == TPart::Whole ? "\r\n" : ".\r\n");
    }
    if (part == TPart::Whole || part == TPart::Body) {
        AppendBody(out, article);
    }
    session.ReplyGrew();
}

// Finds the article the way ARTICLE, HEAD, BODY and STAT name it — by message-id in whichever
// group holds it, or by number, or as the current article, in the selected group — and answers
// with it. A number found becomes the current article. Returns 220 when it was found, else the
// code of the failure (412, 420, 423, 430, or 501 for an argument that is none), unanswered.
int Answer(TConnectInfo& session, const QByteArray& argument, TPart part) {
    TReaderStore* selected = SelectedStore(session);
    // A number is shown as it was asked for, as ARTICLE always has.
    const bool byNumber = !argument.isEmpty() && !IsMessageId(argument);
    if (IsMessageId(argument)) {
        const int selectedGroupNo = selected != nullptr ? session.CurrentGroupNo : 0;
        const bool found = session.Store().ArticleById(
            argument, selectedGroupNo, TextsOf(part), [&](const TReaderStore::TArticleView& a) {
                const int number =
                    selected != nullptr && a.GroupNo == selectedGroupNo ? a.Number : 0;
                Reply(session, part, QByteArray::number(number), a);
            });
        return found ? TQueryServer::ArticleFound : TQueryServer::NoArticleWithId;
    }
    if (selected == nullptr) {
        return TQueryServer::NoGroupSelected;
    }
    qint64 number = 0;
    if (argument.isEmpty()) {
        if (session.CurrentArticle == 0) {
            return TQueryServer::NotAnArticleSpec;  // no current article
        }
        number = session.CurrentArticle;
    } else if (const qint64 asked = ArticleNumber(argument); asked >= BeyondArticleNumbers) {
        // No group holds it, and the store would fail on a number that big.
        return TQueryServer::NoArticleWithNumber;
    } else if (asked >= 0) {
        number = asked;  // without the leading zeros some readers send
    } else if (!SignedArticleNumber(argument, number)) {
        return 501;
    }
    const bool found = selected->ArticleByNumber(
        session.CurrentGroupNo, number, TextsOf(part), [&](const TReaderStore::TArticleView& a) {
            session.CurrentArticle = a.Number;
            Reply(session, part, byNumber ? argument : QByteArray::number(a.Number), a);
        });
    if (!found) {
        // The current article is gone.
        return argument.isEmpty() ? TQueryServer::NotAnArticleSpec
                                  : TQueryServer::NoArticleWithNumber;
    }
    return TQueryServer::ArticleFound;
}

void Answer(TCommandContext& context, TPart part) {
    TConnectInfo& session = context.Session;
    const int code = Answer(session, context.Argument, part);
    if (code == TQueryServer::ArticleFound) {
        return;
    }
    if (part != TPart::Whole) {
        session.SendLine(FailureText(code));
    } else if (code == TQueryServer::NoGroupSelected) {
        session.SendLine("412 No News Group Selected");
    } else {
        const int shown = code == 501 ? TQueryServer::NotAnArticleSpec : code;
        session.SendLine(QByteArray::number(shown) + " Article error");
    }
}

void Move(TCommandContext& context, bool forward) {
    TConnectInfo& session = context.Session;
    TReaderStore* store = SelectedStore(session);
    if (store == nullptr) {
        session.SendLine("412 No newsgroup selected");
        return;
    }
    if (session.CurrentArticle == 0) {
        session.SendLine("420 Current article number is invalid");
        return;
    }
    const int number =
        store->NeighbourArticle(session.CurrentGroupNo, session.CurrentArticle, forward);
    QByteArray messageId;
    if (number == 0 || !store->ArticleByNumber(session.CurrentGroupNo, number, TReaderStore::atNone,
                                               [&](const TReaderStore::TArticleView& a) {
                                                   messageId = QByteArray(
                                                       a.MessageId.data(),
                                                       static_cast<qsizetype>(a.MessageId.size()));
                                               })) {
        session.SendLine(forward ? "421 No next article in this group"
                                 : "422 No previous article in this group");
        return;
    }
    session.CurrentArticle = number;
    session.SendLine("223 " + QByteArray::number(number) + ' ' + messageId + " retrieved");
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
