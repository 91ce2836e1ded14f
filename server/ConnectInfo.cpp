/*
 * Keeps a session's reply queue and its store view. Replies pile up in one buffer and are pushed
 * to the socket once the backlog reaches FlushThreshold; Flush waits for the socket between sends
 * within the idle time left, and ends the session by throwing TSessionEnd when sending fails, the
 * wait is stopped or the idle deadline passes. The store is made on first use, and during a
 * command each Store call begins a snapshot that TCommandScope's destructor ends.
 */
#include "ConnectInfo.h"

#include <algorithm>

#include "SessionSocket.h"

namespace {

// What the queue keeps of its memory between replies; a bigger one goes back.
constexpr qsizetype KeptCapacity = 256 * 1024;

}  // namespace

TConnectInfo::TConnectInfo(TSessionSocket& socket, const TSessionLimits& limits)
    : Socket(socket), Limits(limits) {}

TConnectInfo::~TConnectInfo() = default;

int TConnectInfo::IdleMillisecondsLeft() const {
    const auto left = IdleDeadline() - TClock::now();
    if (left <= TClock::duration::zero()) {
        throw TSessionEnd{TSessionEnd::Idle};
    }
    // Rounded up, so a wait never ends just before the deadline only to wait again.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // The wait is capped at one hour even when more idle time is left.
    return static_cast<int>(std::min<int64_t>(milliseconds, 3600 * 1000));
}

TReaderStore& TConnectInfo::Store() {
    if (!FStore) {
        FStore = std::make_unique<TReaderStore>();
    }
    if (FInCommand) {
        FStore->BeginSnapshot();
    }
    return *FStore;
}

void TConnectInfo::DropStore() {
    FStore.reset();
    // The group number is cleared with the store so SelectedStore looks the group up again by name
    // in the new store.
    CurrentGroupNo = 0;
}

TConnectInfo::TCommandScope::TCommandScope(TConnectInfo& session) : FSession(session) {
    FSession.FInCommand = true;
}

TConnectInfo::TCommandScope::~TCommandScope() {
    FSession.FInCommand = false;
    if (FSession.FStore) {
        FSession.FStore->EndSnapshot();
    }
}

void TConnectInfo::SendLine(const QByteArray& line) {
    FOutput.append(line);
    FOutput.append("\r\n", 2);
    ReplyGrew();
}

void TConnectInfo::ReplyGrew() {
    if (Backlog() >= FlushThreshold) {
        Flush();
    }
}

bool TConnectInfo::SendSome() {
    while (FOutputStart < FOutput.size()) {
        const ssize_t taken = Socket.Send(FOutput.constData() + FOutputStart,
                                          static_cast<size_t>(FOutput.size() - FOutputStart));
        if (taken < 0) {
            return false;
        }
        if (taken == 0) {
            return true;  // full for now
        }
        FOutputStart += taken;
        Touch();  // a reader still taking a long reply is not idle
    }
    return true;
}

void TConnectInfo::Forget() {
    if (FOutput.capacity() > KeptCapacity) {
        FOutput = QByteArray();
    } else {
        // Below the limit the memory stays for the next reply and only the length drops to zero.
        FOutput.resize(0);
    }
    FOutputStart = 0;
}

void TConnectInfo::Flush() {
    while (Backlog() > 0) {
        if (!SendSome()) {
            Forget();  // nobody is listening any more
            throw TSessionEnd{TSessionEnd::Closed};
        }
        if (Backlog() == 0) {
            break;
        }
        // With no idle time left, IdleMillisecondsLeft throws the Idle end before any wait starts.
        if (Socket.WaitWritable(IdleMillisecondsLeft()) == TSessionSocket::TWait::Stopped) {
            throw TSessionEnd{TSessionEnd::Stopped};
        }
    }
    Forget();
}

void TConnectInfo::SendLastLine(const QByteArray& line) {
    FOutput.append(line);
    FOutput.append("\r\n", 2);
    // One attempt only, with no wait and no check of the result; what the socket does not take
    // stays queued.
    SendSome();
}
