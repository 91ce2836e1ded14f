/*
 * Holds the table of reader commands and runs each command line through it: the line is split into
 * words, the first word is looked up without regard to case, the word count is checked against the
 * command's bounds, and the handler runs inside a command scope so its reads of the store share
 * one snapshot. Failures thrown as std::exception are logged, the store view is dropped, and the
 * reader gets either the end of an open block or a 403 line. BeginBlock and EndBlock keep
 * BlockOpen in step with what was sent.
 */
#include "Commands.h"

#include <QtGlobal>
#include <exception>

#include "CommandHandlers.h"
#include "ConnectInfo.h"

namespace {

// MinArgs and MaxArgs count the words after the command word; ARTICLE, AUTHINFO and GROUP take any
// number.
constexpr TCommand Commands[] = {
    {"ARTICLE", CmdArticle, 0, -1, "ARTICLE [number|<message-id>]"},
    {"AUTHINFO", CmdAuthInfo, 0, -1, "AUTHINFO (not offered)"},
    {"BODY", CmdBody, 0, 1, "BODY [number|<message-id>]"},
    {"CAPABILITIES", CmdCapabilities, 0, 1, "CAPABILITIES"},
    {"DATE", CmdDate, 0, 0, "DATE"},
    {"GROUP", CmdGroup, 0, -1, "GROUP newsgroup"},
    {"HDR", CmdHdr, 1, 2, "HDR header [range|<message-id>]"},
    {"HEAD", CmdHead, 0, 1, "HEAD [number|<message-id>]"},
    {"HELP", CmdHelp, 0, 0, "HELP"},
    {"LAST", CmdLast, 0, 0, "LAST"},
    {"LIST", CmdList, 0, 2, "LIST [ACTIVE|NEWSGROUPS|ACTIVE.TIMES [wildmat]|OVERVIEW.FMT|HEADERS]"},
    {"LISTGROUP", CmdListGroup, 0, 2, "LISTGROUP [newsgroup [range]]"},
    {"MODE", CmdMode, 1, 1, "MODE READER"},
    {"NEWGROUPS", CmdNewGroups, 2, 3, "NEWGROUPS [yy]yymmdd hhmmss [GMT]"},
    {"NEWNEWS", CmdNewNews, 3, 4, "NEWNEWS wildmat [yy]yymmdd hhmmss [GMT]"},
    {"NEXT", CmdNext, 0, 0, "NEXT"},
    {"OVER", CmdOver, 0, 1, "OVER [range|<message-id>]"},
    {"POST", CmdPost, 0, 0, "POST"},
    {"QUIT", CmdQuit, 0, 0, "QUIT"},
    {"STARTTLS", CmdStartTls, 0, 0, "STARTTLS (not offered)"},
    {"STAT", CmdStat, 0, 1, "STAT [number|<message-id>]"},
    {"XHDR", CmdXhdr, 1, 2, "XHDR header [range|<message-id>]"},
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
    // simplified turns runs of blanks into single spaces, and the empty-word filter makes an empty
    // or all-blank line no words at all.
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

void HandleCommandLine(TConnectInfo& session, const QByteArray& line) {
    TCommandContext context{session, line, SplitWords(line), {}};
    // The argument is what follows the command word, wherever that word starts.
    qsizetype blank = 0;
    while (blank < line.size() && (line[blank] == ' ' || line[blank] == '\t')) {
        ++blank;
    }
    while (blank < line.size() && line[blank] != ' ' && line[blank] != '\t') {
        ++blank;
    }
    // Example: for "  GROUP  misc.test " the scan stops on the blank after GROUP, mid skips that
    // blank and trimmed removes the rest, giving "misc.test"; a line with no argument yields an
    // empty one.
    context.Argument = line.mid(blank + 1).trimmed();
    const TCommand* command = context.Words.isEmpty() ? nullptr : FindCommand(context.Words[0]);
    if (command == nullptr) {
        session.SendLine("500 command not recognized");
        return;
    }
    const int arguments = static_cast<int>(context.Words.size()) - 1;
    // Example: "HEAD 5 6" has two arguments against HEAD's maximum of one and is refused before
    // its handler runs.
    if (arguments < command->MinArgs || (command->MaxArgs >= 0 && arguments > command->MaxArgs)) {
        session.SendLine("501 command syntax error");
        return;
    }
    try {
        // The scope ends the store snapshot when destroyed, which happens before the catch below
        // runs.
        const TConnectInfo::TCommandScope scope(session);
        command->Handler(context);
    } catch (const std::exception& e) {
        qWarning("Local server: %s failed: %s", command->Name, e.what());
        session.DropStore();  // the next command starts from a fresh view of the store
        // Inside an open block a status line would be read as block text, so the block is ended
        // with "." instead of sending a 403.
        if (session.BlockOpen) {
            EndBlock(session);
        } else {
            session.SendLine("403 internal fault");
        }
    }
}
