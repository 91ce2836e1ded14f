#include <QDateTime>
#include <QtGlobal>

#include "CommandHandlers.h"
#include "Commands.h"
#include "ConnectInfo.h"

#ifndef PARLOWEN_VERSION
#define PARLOWEN_VERSION "0"
#endif

void CmdCapabilities(TCommandContext& context) {
    BeginBlock(context.Session, "101 Capability list:");
    for (const char* line :
         {"VERSION 2", "READER", "POST", "LIST ACTIVE NEWSGROUPS OVERVIEW.FMT ACTIVE.TIMES HEADERS",
          "OVER MSGID", "HDR", "IMPLEMENTATION Parlowen " PARLOWEN_VERSION}) {
        context.Session.SendLine(line);
    }
    EndBlock(context.Session);
}

void CmdDate(TCommandContext& context) {
    context.Session.SendLine(
        "111 " +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmss")).toLatin1());
}

void CmdHelp(TCommandContext& context) {
    BeginBlock(context.Session, "100 Help text follows");
    for (const TCommand& command : CommandTable()) {
        context.Session.SendLine(QByteArray("  ") + command.Help);
    }
    EndBlock(context.Session);
}

void CmdMode(TCommandContext& context) {
    if (qstricmp(context.Words[1].constData(), "READER") == 0) {
        context.Session.SendLine("200 Command accepted");
    } else {
        context.Session.SendLine("501 unknown MODE variant");
    }
}

void CmdQuit(TCommandContext& context) {
    context.Session.SendLine("205 closing connection");
    context.Session.Quitting = true;
}

// The local server offers neither encryption nor logins: it serves this machine only.
void CmdStartTls(TCommandContext& context) {
    context.Session.SendLine("502 Command unavailable");
}

void CmdAuthInfo(TCommandContext& context) {
    context.Session.SendLine("502 Command unavailable");
}
