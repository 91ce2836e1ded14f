#include <QtGlobal>
#include <algorithm>
#include <limits>

#include "CommandHandlers.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "ConnectInfo.h"

namespace {

void AppendOverview(QByteArray& out, int number, const TReaderStore::TOverviewView& article) {
    const size_t values = article.Subject.size() + article.From.size() + article.Date.size() +
                          article.MessageId.size() + article.References.size() +
                          article.Lines.size();
    TListingLine line(out, values + 2 * TListingLine::NumberRoom + 7 + 2);
    line.Number(number).Separator('\t').Value(article.Subject).Separator('\t');
    line.Value(article.From).Separator('\t').Value(article.Date).Separator('\t');
    line.Value(article.MessageId).Separator('\t').Value(article.References).Separator('\t');
    line.Number(article.Bytes).Separator('\t').Value(article.Lines).End();
}

// A header's value, or one of the metadata items ":bytes" and ":lines"; a header the store
// does not keep has an empty value.
TReaderStore::THeaderItem HeaderItem(const QByteArray& name) {
    TReaderStore::THeaderItem item;
    if (qstricmp(name.constData(), ":bytes") == 0) {
        item.Bytes = true;
    } else if (qstricmp(name.constData(), ":lines") == 0) {
        item.Field = &TArticleFields::Lines;
    } else if (const TArticleHeader* header = FindHeader(name)) {
        item.Field = header->Field;
    }
    return item;
}

void AppendHeaderLine(QByteArray& out, int number, std::string_view value) {
    TListingLine line(out, TListingLine::NumberRoom + 1 + value.size() + 2);
    line.Number(number).Separator(' ').Value(value).End();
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
    TReaderStore* store = SelectedStore(session);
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
    store->ArticleBounds(session.CurrentGroupNo, first, last);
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

// Answers with one line per article of a selected range: rows(low, high, line) reads them, and
// calls line() before it writes each. Whether there is any shows only as they are read, so the
// status line waits for the first.
template <typename Rows>
void InRange(TConnectInfo& session, const TSelection& selection, const QByteArray& status,
             Rows&& rows) {
    bool any = false;
    const auto line = [&] {
        if (!any) {
            BeginBlock(session, status);
            any = true;
        }
    };
    const qint64 high = std::min<qint64>(selection.High, BeyondArticleNumbers - 1);
    if (selection.Low <= high) {
        rows(selection.Low, high, line);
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

// The number of the group searched first for a message-id: the selected one, if any.
int PreferredGroup(TConnectInfo& session) {
    return SelectedStore(session) != nullptr ? session.CurrentGroupNo : 0;
}

// Answers with the one line of the article with that message-id, whichever group holds it; its
// number is given as 0. find(line) reads it and calls line() before it writes it; false when
// there is no such article.
template <typename Find>
void ById(TConnectInfo& session, const QByteArray& status, Find&& find) {
    const auto line = [&] { BeginBlock(session, status); };
    if (!find(line)) {
        session.SendLine("430 No article with that message-id");
        return;
    }
    EndBlock(session);
}

void Overviews(TConnectInfo& session, const TSelection& selection, const QByteArray& status) {
    InRange(session, selection, status, [&](qint64 low, qint64 high, const auto& line) {
        SelectedStore(session)->Overviews(
            session.CurrentGroupNo, low, high, [&](const TReaderStore::TOverviewView& article) {
                line();
                AppendOverview(session.ReplyBuffer(), article.Number, article);
                session.ReplyGrew();
            });
    });
}

void Overview(TCommandContext& context) {
    TConnectInfo& session = context.Session;
    TSelection selection;
    if (!Select(session, context.Argument, true, selection)) {
        return;
    }
    const QByteArray status = "224 Overview information follows";
    if (!selection.ById) {
        Overviews(session, selection, status);
        return;
    }
    const int preferred = PreferredGroup(session);
    ById(session, status, [&](const auto& line) {
        return session.Store().OverviewById(context.Argument, preferred,
                                            [&](const TReaderStore::TOverviewView& article) {
                                                line();
                                                AppendOverview(session.ReplyBuffer(), 0, article);
                                                session.ReplyGrew();
                                            });
    });
}

void Headers(TCommandContext& context, const QByteArray& status, bool emptyRangeFails) {
    TConnectInfo& session = context.Session;
    const TReaderStore::THeaderItem item = HeaderItem(context.Words[1]);
    const QByteArray argument = context.Words.value(2);
    TSelection selection;
    if (!Select(session, argument, emptyRangeFails, selection)) {
        return;
    }
    const auto write = [&](const auto& line, int number, std::string_view value) {
        line();
        AppendHeaderLine(session.ReplyBuffer(), number, value);
        session.ReplyGrew();
    };
    if (selection.ById) {
        const int preferred = PreferredGroup(session);
        ById(session, status, [&](const auto& line) {
            return session.Store().HeaderValueById(
                argument, preferred, item,
                [&](int, std::string_view value) { write(line, 0, value); });
        });
        return;
    }
    InRange(session, selection, status, [&](qint64 low, qint64 high, const auto& line) {
        SelectedStore(session)->HeaderValues(
            session.CurrentGroupNo, low, high, item,
            [&](int number, std::string_view value) { write(line, number, value); });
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
        const QByteArray end = (dash < 0 ? range : range.mid(dash + 1)).trimmed();
        // "n-" runs to the group's end, as newsreaders that ask for what is new send it.
        high = dash >= 0 && end.isEmpty() ? std::numeric_limits<qint64>::max()
                                          : ArticleNumber(end);
        if (low < 0 || high < 0) {
            context.Session.SendLine("420 No Articles Selected");
            return;
        }
    }
    TReaderStore* store = SelectedStore(context.Session);
    if (store == nullptr) {
        context.Session.SendLine("412 No News Group Selected");
        return;
    }
    int first = 0;
    int last = 0;
    store->ArticleBounds(context.Session.CurrentGroupNo, first, last);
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
    Overviews(context.Session, selection, "224 data follows");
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
