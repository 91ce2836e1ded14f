#include <QSet>
#include <QtGlobal>

#include "CommandHandlers.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "ConnectInfo.h"
#include "Fat.h"
#include "Wildmat.h"

namespace {

struct TListedGroup {
    TGroup Group;
    int First = 0;
    int Last = 0;
};

// The subscribed groups the store holds, in the order of the group list, that match the wildmat
// (all when it is empty).
std::vector<TListedGroup> SubscribedGroups(TCommandContext& context, const QByteArray& wildmat) {
    TFat groups;
    groups.Open(GroupListPath());
    const int subscribed = groups.BuildSubscribed();
    TReaderStore& store = context.Session.Store();
    std::vector<TListedGroup> listed;
    for (int row = 0; row < subscribed; ++row) {
        const QString name = groups.SubscribedName(row);
        TListedGroup entry;
        if ((!wildmat.isEmpty() && !MatchesWildmat(name.toUtf8(), wildmat)) ||
            !store.FindGroup(entry.Group, name)) {
            continue;  // a group the store does not hold could not be selected either
        }
        store.ArticleBounds(entry.Group.GroupNo, entry.First, entry.Last);
        listed.push_back(entry);
    }
    return listed;
}

QByteArray ActiveLine(const TListedGroup& entry) {
    return entry.Group.GroupName.toUtf8() + ' ' + QByteArray::number(entry.Last) + ' ' +
           QByteArray::number(entry.First) + ' ' + entry.Group.Posting.toUtf8();
}

void ListGroups(TCommandContext& context, const QByteArray& status, const QByteArray& wildmat,
                QByteArray (*line)(const TListedGroup&)) {
    const std::vector<TListedGroup> groups = SubscribedGroups(context, wildmat);
    BeginBlock(context.Session, status);
    for (const TListedGroup& entry : groups) {
        context.Session.SendLine(line(entry));
    }
    EndBlock(context.Session);
}

QByteArray DescriptionLine(const TListedGroup& entry) {
    return entry.Group.GroupName.toUtf8() + '\t';  // the store keeps no descriptions
}

QByteArray ActiveTimesLine(const TListedGroup& entry) {
    const QDate created = ParseCreationDate(entry.Group.DateCreated);
    const qint64 seconds =
        created.isValid() ? QDateTime(created, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() : 0;
    return entry.Group.GroupName.toUtf8() + ' ' + QByteArray::number(seconds) + " parlowen";
}

void ListBlock(TConnectInfo& session, const QByteArray& status,
               std::initializer_list<QByteArray> lines) {
    BeginBlock(session, status);
    for (const QByteArray& line : lines) {
        session.SendLine(line);
    }
    EndBlock(session);
}

bool IsGmt(const TCommandContext& context, int index) {
    return context.Words.size() > index && qstricmp(context.Words[index].constData(), "GMT") == 0;
}

}  // namespace

void CmdList(TCommandContext& context) {
    const QByteArray keyword = context.Words.value(1).toUpper();
    const QByteArray argument = context.Words.value(2);
    if (keyword.isEmpty() || keyword == "ACTIVE") {
        ListGroups(context, "215 list of news groups follow", argument, ActiveLine);
    } else if (keyword == "NEWSGROUPS") {
        ListGroups(context, "215 descriptions follow", argument, DescriptionLine);
    } else if (keyword == "ACTIVE.TIMES") {
        ListGroups(context, "215 information follows", argument, ActiveTimesLine);
    } else if (keyword == "OVERVIEW.FMT") {
        ListBlock(context.Session, "215 Order of fields in overview database.",
                  {"Subject:", "From:", "Date:", "Message-ID:", "References:", "Bytes:", "Lines:"});
    } else if (keyword == "HEADERS") {
        BeginBlock(context.Session, "215 headers supported:");
        for (const TArticleHeader& header : ArticleHeaders()) {
            context.Session.SendLine(header.Name);
        }
        context.Session.SendLine(":bytes");
        context.Session.SendLine(":lines");
        EndBlock(context.Session);
    } else {
        context.Session.SendLine("501 unsupported LIST keyword");
    }
}

void CmdNewGroups(TCommandContext& context) {
    const QDateTime since =
        ParseNewsDateTime(context.Words[1], context.Words[2], IsGmt(context, 3));
    if (!since.isValid()) {
        context.Session.SendLine("501 Syntax error");
        return;
    }
    // Creation dates carry no time of day: a group made on the day asked for counts as new.
    const QDate sinceDay = since.toLocalTime().date();
    std::vector<TListedGroup> groups = SubscribedGroups(context, {});
    BeginBlock(context.Session, "231 list of new newsgroups follows");
    for (const TListedGroup& entry : groups) {
        const QDate created = ParseCreationDate(entry.Group.DateCreated);
        if (created.isValid() && created >= sinceDay) {
            context.Session.SendLine(ActiveLine(entry));
        }
    }
    EndBlock(context.Session);
}

void CmdNewNews(TCommandContext& context) {
    const QDateTime since =
        ParseNewsDateTime(context.Words[2], context.Words[3], IsGmt(context, 4));
    if (!since.isValid()) {
        context.Session.SendLine("501 Syntax error");
        return;
    }
    const std::vector<TListedGroup> groups = SubscribedGroups(context, context.Words[1]);
    TReaderStore& store = context.Session.Store();
    QSet<QByteArray> sent;  // a crossposted article is named once
    BeginBlock(context.Session, "230 list of new articles follows");
    for (const TListedGroup& entry : groups) {
        store.StoredSince(entry.Group.GroupNo, since, [&](const QByteArray& messageId) {
            if (!sent.contains(messageId)) {
                sent.insert(messageId);
                context.Session.SendLine(messageId);
            }
        });
    }
    EndBlock(context.Session);
}
