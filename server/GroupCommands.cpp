#include "CommandHandlers.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "ConnectInfo.h"

namespace {

// Selects the group for the session; false when the store has no such group.
bool Select(TConnectInfo& session, const QString& name, TGroup& group) {
    TQueryServer& store = session.Store();
    if (!store.FindGroup(group, name)) {
        return false;
    }
    store.SelectGroup(group, name);
    session.CurrentGroup = group.GroupName;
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
    for (const TArticleSummary& article : session.Store().lstArticle) {
        if (article.ArticleNo >= low && article.ArticleNo <= high) {
            session.SendLine(QByteArray::number(article.ArticleNo));
        }
    }
    EndBlock(session);
}
