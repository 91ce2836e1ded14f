#include "Commands.h"

#include <QtGlobal>
#include <exception>

#include "ConnectInfo.h"
#include "PostingCommands.h"
#include "ReadingCommands.h"

namespace {

constexpr TCommand Commands[] = {
    {"ARTICLE", CmdArticle, 0, -1, "ARTICLE [number|<message-id>]"},
    {"GROUP", CmdGroup, 0, -1, "GROUP newsgroup"},
    {"LIST", CmdList, 0, 2, "LIST [ACTIVE [wildmat]]"},
    {"MODE", CmdMode, 1, 1, "MODE READER"},
    {"NEWNEWS", CmdNewNews, 2, 4, "NEWNEWS wildmat date time [GMT]"},
    {"POST", CmdPost, 0, 0, "POST"},
    {"QUIT", CmdQuit, 0, 0, "QUIT"},
    {"XOVER", CmdXover, 0, 1, "XOVER [range]"},
};

const TCommand* FindCommand(const QByteArray& word) {
    for (const TCommand& command : Commands) {
        if (qstricmp(word.constData(), command.Name) == 0) {
            return &command;
        }
    }
    return nullptr;
}

QByteArrayList SplitWords(const QByteArray& line) {
    QByteArrayList words;
    for (const QByteArray& word : line.simplified().split(' ')) {
        if (!word.isEmpty()) {
            words << word;
        }
    }
    return words;
}

}  // namespace

std::span<const TCommand> CommandTable() {
    return Commands;
}

void BeginBlock(TConnectInfo& session, const QByteArray& status) {
    session.SendLine(status);
    session.BlockOpen = true;
}

void EndBlock(TConnectInfo& session) {
    session.SendLine(".");
    session.BlockOpen = false;
}

void HandleCommandLine(TLocalServer& server, TConnectInfo& session, const QByteArray& line) {
    TCommandContext context{server, session, line, SplitWords(line), {}};
    qsizetype blank = 0;
    while (blank < line.size() && line[blank] != ' ' && line[blank] != '\t') {
        ++blank;
    }
    context.Argument = line.mid(blank + 1).trimmed();
    const TCommand* command = context.Words.isEmpty() ? nullptr : FindCommand(context.Words[0]);
    if (command == nullptr) {
        session.SendLine("500 command not recognized");
        return;
    }
    const int arguments = static_cast<int>(context.Words.size()) - 1;
    if (arguments < command->MinArgs || (command->MaxArgs >= 0 && arguments > command->MaxArgs)) {
        session.SendLine("501 command syntax error");
        return;
    }
    try {
        command->Handler(context);
    } catch (const std::exception& e) {
        qWarning("Local server: %s failed: %s", command->Name, e.what());
        session.DropStore();  // the next command starts from a fresh view of the store
        if (session.BlockOpen) {
            EndBlock(session);
        } else {
            session.SendLine("403 internal fault");
        }
    }
}
