// The local server's reader commands: one table of command words and their handlers, and the
// dispatcher that runs one command line through it.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <span>

class TConnectInfo;

struct TCommandContext {
    TConnectInfo& Session;
    QByteArray Line;       // as received, without its line end
    QByteArrayList Words;  // the line split at blanks; Words[0] is the command word
    QByteArray Argument;   // everything after the first blank, trimmed
};

using TCommandHandler = void (*)(TCommandContext& context);

struct TCommand {
    const char* Name;  // compared without regard to case
    TCommandHandler Handler;
    int MinArgs;
    int MaxArgs;  // -1: any number
    const char* Help;
};

std::span<const TCommand> CommandTable();

// Runs one command line and sends its one reply; what it reads of the store comes from one
// snapshot of it. A store failure inside the command is answered "403 internal fault"; the
// session goes on.
void HandleCommandLine(TConnectInfo& session, const QByteArray& line);

// Takes one line of a post being received; the line "." ends the post. A line too long to keep
// arrives as tooLong, without its text.
void HandlePostLine(TConnectInfo& session, const QByteArray& rawLine, bool tooLong);

// The longest line of the post being received the session takes in now.
qsizetype PostLineLimit(const TConnectInfo& session);

// A multi-line reply: the status line, the lines, then "." — even when the command fails half
// way, so no newsreader is left waiting for the end.
void BeginBlock(TConnectInfo& session, const QByteArray& status);
void EndBlock(TConnectInfo& session);
