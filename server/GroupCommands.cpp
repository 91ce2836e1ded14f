#include "CommandHandlers.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "ConnectInfo.h"

namespace {

// Selects the group for the session with its count and bounds; false when the store has no
// such group.
bool Select(TConnectInfo& session, const QString& name, TGroup& group) {
    TReaderStore& store = session.Store();
    if (!store.FindGroup(group, name)) {
        return false;
    }
    group.Count = store.ArticleCount(group.GroupNo);
    store.ArticleBounds(group.GroupNo, group.First, group.Last);
    session.CurrentGroup = group.GroupName;
    session.CurrentGroupNo = group.GroupNo;
    session.CurrentArticle = group.First;  // 0, and so invalid, in an empty group
    return true;
}

}  // namespace

void CmdGroup(TCommandContext& context) {
    // A line without a blank keeps its command word, which then serves as the name.
    const QString name =
        QString::fromUtf8(context.Words.size() > 1 ? context.Argument : context.Line.trimmed());
    TGroup group;
    if (!Select(context.Session, name, group)) {
        context.Session.SendLine("411 no such news group");
        return;
    }
    context.Session.SendLine("211 " + QByteArray::number(group.Count) + ' ' +
                             QByteArray::number(group.First) + ' ' +
                             QByteArray::number(group.Last) + ' ' + group.GroupName.toUtf8());
}

void CmdListGroup(TCommandContext& context) {
    TConnectInfo& session = context.Session;
    TGroup group;
    if (context.Words.size() > 1) {
        if (!Select(session, QString::fromUtf8(context.Words[1]), group)) {
            session.SendLine("411 No such newsgroup");
            return;
        }
    } else if (session.CurrentGroup.isEmpty() || !Select(session, session.CurrentGroup, group)) {
        session.SendLine("412 No newsgroup selected");
        return;
    }
    qint64 low = group.First;
    qint64 high = group.Last;
    if (context.Words.size() > 2 && !ParseRange(context.Words[2], group.Last, low, high)) {
        session.SendLine("501 Syntax error");
        return;
    }
    BeginBlock(session, "211 " + QByteArray::number(group.Count) + ' ' +
                            QByteArray::number(group.First) + ' ' + QByteArray::number(group.Last) +
                            ' ' + group.GroupName.toUtf8() + " list follows");
    session.Store().Numbers(group.GroupNo, low, high, [&session](int number) {
        TListingLine(session.ReplyBuffer(), TListingLine::NumberRoom + 2).Number(number).End();
        session.ReplyGrew();
    });
    EndBlock(session);
}
