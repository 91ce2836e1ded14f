#include "CommandHandlers.h"

#include <QtGlobal>
#include <algorithm>
#include <exception>

#include "Commands.h"
#include "ConnectInfo.h"
#include "QueueWriter.h"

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

qsizetype PostLineLimit(const TConnectInfo& session) {
    // What the post may still grow by, counting the line still arriving. Once it is too big only
    // its end line matters, so longer lines are dropped as they come. A line as long as a command
    // is always let through, so the end line is recognised however full the post is.
    const qsizetype room =
        session.PostTooLarge ? 0 : session.Limits.MaxPost - session.TextBuffer.size();
    return std::max(room, TLineReader::MaxCommandLine);
}

void HandlePostLine(TConnectInfo& session, const QByteArray& rawLine, bool tooLong) {
    if (!session.PostTooLarge) {
        if (tooLong || session.TextBuffer.size() + rawLine.size() > session.Limits.MaxPost) {
            session.PostTooLarge = true;
            session.TextBuffer = QByteArray();  // give the memory back now, not at the end
        } else {
            session.TextBuffer += rawLine;
        }
    }
    if (tooLong || WithoutLineEnd(rawLine) != ".") {
        return;
    }
    session.ReceivingPost = false;
    if (session.PostTooLarge) {
        session.PostTooLarge = false;
        session.SendLine("441 posting failed");
        return;
    }
    if (session.TextBuffer.size() == rawLine.size()) {
        // Nothing but the end line: no upstream would take it. Refused now, while the newsreader
        // still has it, rather than taken and refused at upload.
        session.TextBuffer = QByteArray();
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
    session.TextBuffer = QByteArray();
}
