#include "CommandHandlers.h"

#include <QtGlobal>
#include <exception>

#include "Commands.h"
#include "ConnectInfo.h"
#include "QueueWriter.h"

namespace {

// The largest post kept; a bigger one is read to its end and refused.
constexpr qsizetype MaxPost = 64 * 1024 * 1024;

}  // namespace

void CmdPost(TCommandContext& context) {
    TConnectInfo& session = context.Session;
    QString posting;
    if (!session.CurrentGroup.isEmpty()) {
        TGroup group;
        if (session.Store().FindGroup(group, session.CurrentGroup)) {
            posting = group.Posting;
        }
    }
    if (posting.toUpper() == QLatin1String("N")) {
        session.ReceivingPost = false;
        session.SendLine("440 Posting not allowed");
        return;
    }
    session.TextBuffer.clear();
    session.PostTooLarge = false;
    session.ReceivingPost = true;
    session.SendLine("340 Send article to be posted");
}

void HandlePostLine(TConnectInfo& session, const QByteArray& rawLine) {
    if (!session.PostTooLarge) {
        if (session.TextBuffer.size() + rawLine.size() > MaxPost) {
            session.PostTooLarge = true;
            session.TextBuffer.clear();
        } else {
            session.TextBuffer += rawLine;
        }
    }
    if (WithoutLineEnd(rawLine) != ".") {
        return;
    }
    session.ReceivingPost = false;
    if (session.PostTooLarge) {
        session.PostTooLarge = false;
        session.SendLine("441 posting failed");
        return;
    }
    // The post is on disk before the newsreader hears it was taken.
    try {
        WriteQueueFile(session.TextBuffer);
        session.SendLine("240 Article posted OK");
    } catch (const std::exception& e) {
        qWarning("Local server: %s", e.what());
        session.SendLine("441 posting failed");
    }
}
