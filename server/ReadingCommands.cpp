#include "ReadingCommands.h"

#include "Commands.h"
#include "ConnectInfo.h"
#include "Fat.h"
#include "LocalServer.h"
#include "Wildmat.h"

namespace {

// The session's store view with its current group selected, or null when it has none.
TQueryServer* SelectedStore(TConnectInfo& session) {
    if (session.CurrentGroup.trimmed().isEmpty()) {
        return nullptr;
    }
    TQueryServer& store = session.Store();
    if (store.CurrentGroupNo == 0) {
        TGroup group;
        store.SelectGroup(group, session.CurrentGroup);  // after the view was dropped
    }
    return store.CurrentGroupNo == 0 ? nullptr : &store;
}

// Overview fields are separated by TAB and end at CR LF, so those may not appear inside one.
QByteArray OverviewField(const QByteArray& value) {
    QByteArray field = value;
    for (char& c : field) {
        if (c == '\t' || c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return field;
}

bool ParseNumber(const QByteArray& text, int& number) {
    bool ok = false;
    number = text.trimmed().toInt(&ok);
    return ok && !text.trimmed().isEmpty();
}

struct THeaderLine {
    const char* Name;
    QByteArray TArticleFields::*Field;
};

constexpr THeaderLine ArticleHeaders[] = {
    {"From: ", &TArticleFields::ArticleFrom},
    {"Date: ", &TArticleFields::DateTimeCreate},
    {"NewsGroups: ", &TArticleFields::Newsgroups},
    {"Subject: ", &TArticleFields::Subject},
    {"Message-ID: ", &TArticleFields::MessageId},
    {"Path: ", &TArticleFields::Path},
    {"Reply-To: ", &TArticleFields::ReplyTo},
    {"Sender: ", &TArticleFields::Sender},
    {"Followup-To: ", &TArticleFields::FollowupTo},
    {"Expires: ", &TArticleFields::Expires},
    {"References: ", &TArticleFields::References},
    {"Control: ", &TArticleFields::Control},
    {"Distribution: ", &TArticleFields::Distribution},
    {"Organization: ", &TArticleFields::Organisation},
    {"Keywords: ", &TArticleFields::Keywords},
    {"Summary: ", &TArticleFields::Summary},
    {"Approved: ", &TArticleFields::Approved},
    {"Lines: ", &TArticleFields::Lines},
    {"Xref: ", &TArticleFields::XRef},
};

QByteArray ArticleText(const RArticle& article) {
    QByteArray text;
    for (const THeaderLine& header : ArticleHeaders) {
        const QByteArray& value = article.*header.Field;
        if (!value.trimmed().isEmpty()) {
            text += header.Name + value + "\r\n";
        }
    }
    text += "\r\n";
    text += "\r\n" + article.MessageText;
    text += "\r\n\r\n.\r\n";
    return text;
}

}  // namespace

void CmdList(TCommandContext& context) {
    QByteArray wildmat;
    if (context.Words.size() > 1) {
        if (qstricmp(context.Words[1].constData(), "ACTIVE") != 0) {
            context.Session.SendLine("501 unsupported LIST keyword");
            return;
        }
        wildmat = context.Words.value(2);
    }
    TFat& groups = context.Server.GroupList;
    groups.Open(GroupListPath());
    const int subscribed = groups.BuildSubscribed();
    TQueryServer& store = context.Session.Store();
    BeginBlock(context.Session, "215 list of news groups follow");
    for (int row = 0; row < subscribed; ++row) {
        const QString name = groups.SubscribedName(row);
        TGroup group;
        if ((!wildmat.isEmpty() && !MatchesWildmat(name.toUtf8(), wildmat)) ||
            !store.FindGroup(group, name)) {
            continue;  // a group the store does not hold could not be selected either
        }
        int first = 0;
        int last = 0;
        store.ArticleBounds(group.GroupNo, first, last);
        context.Session.SendLine(group.GroupName.toUtf8() + ' ' + QByteArray::number(last) + ' ' +
                                 QByteArray::number(first) + ' ' + group.Posting.toUtf8());
    }
    EndBlock(context.Session);
}

void CmdGroup(TCommandContext& context) {
    // A line without a blank keeps its command word, which then serves as the name.
    const QString name =
        QString::fromUtf8(context.Words.size() > 1 ? context.Argument : context.Line.trimmed());
    TQueryServer& store = context.Session.Store();
    TGroup group;
    if (!store.FindGroup(group, name)) {
        context.Session.SendLine("411 no such news group");
        return;
    }
    store.SelectGroup(group, name);
    context.Session.CurrentGroup = group.GroupName;
    context.Session.SendLine("211 " + QByteArray::number(group.Count) + ' ' +
                             QByteArray::number(group.First) + ' ' +
                             QByteArray::number(group.Last) + ' ' + group.GroupName.toUtf8());
}

void CmdXover(TCommandContext& context) {
    const QByteArray range = context.Argument;
    int low = 0;
    int high = 0;
    if (!range.isEmpty()) {
        const qsizetype dash = range.indexOf('-');
        const bool ok =
            dash < 0 ? ParseNumber(range, low) && ParseNumber(range, high)
                     : ParseNumber(range.left(dash), low) && ParseNumber(range.mid(dash + 1), high);
        if (!ok) {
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
    low = std::max(low, first);
    high = std::min(high, last);

    BeginBlock(context.Session, "224 data follows");
    store->QueryRange(low, high, [&](const RArticle& article) {
        context.Session.Send(
            QByteArray::number(article.ArticleNo) + '\t' + OverviewField(article.Subject) + '\t' +
            OverviewField(article.ArticleFrom) + '\t' + OverviewField(article.DateTimeCreate) +
            '\t' + OverviewField(article.MessageId) + '\t' + OverviewField(article.References) +
            '\t' + QByteArray::number(article.MessageText.size()) + '\t' +
            OverviewField(article.Lines) + "\r\n");
    });
    EndBlock(context.Session);
}

void CmdArticle(TCommandContext& context) {
    TQueryServer* store = SelectedStore(context.Session);
    if (store == nullptr) {
        context.Session.SendLine("412 No News Group Selected");
        return;
    }
    const QByteArray argument = context.Argument;
    RArticle article;
    const int code = store->GetArticle(article, argument);
    if (code != TQueryServer::ArticleFound) {
        context.Session.SendLine(QByteArray::number(code) + " Article error");
        return;
    }
    // By message-id, the status line carries the article's number where the argument stood.
    const QByteArray number =
        argument.startsWith('<') ? QByteArray::number(article.ArticleNo) : argument;
    context.Session.SendLine("220 " + number + ' ' + article.MessageId + " article");
    context.Session.TextBuffer = ArticleText(article);
    context.Session.BytesSent = static_cast<int32_t>(context.Session.TextBuffer.size());
    context.Session.Send(context.Session.TextBuffer);
}

void CmdMode(TCommandContext& context) {
    if (qstricmp(context.Words[1].constData(), "READER") == 0) {
        context.Session.SendLine("200 Command accepted");
    } else {
        context.Session.SendLine("501 unknown MODE variant");
    }
}

void CmdNewNews(TCommandContext& context) {
    BeginBlock(context.Session, "230 list of new articles follows");
    EndBlock(context.Session);
}

void CmdQuit(TCommandContext& context) {
    context.Session.SendLine("205 closing connection");
    context.Session.Quitting = true;
}
