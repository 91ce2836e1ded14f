#include "SessionThread.h"

#include <pthread.h>

#include <QtGlobal>
#include <exception>

#include "Commands.h"
#include "ConnectInfo.h"

namespace {

// Runs the complete lines that have arrived, in order; lines after QUIT are not answered.
void ServeArrivedLines(TConnectInfo& session) {
    QByteArray line;
    bool tooLong = false;
    while (!session.Quitting) {
        const qsizetype maxLength =
            session.ReceivingPost ? PostLineLimit(session) : TLineReader::MaxCommandLine;
        if (!session.Input.TakeLine(line, maxLength, tooLong)) {
            return;
        }
        if (session.ReceivingPost) {
            HandlePostLine(session, line, tooLong);
            continue;
        }
        session.Touch();
        if (tooLong) {
            session.SendLine("501 line too long");
        } else {
            HandleCommandLine(session, WithoutLineEnd(line));
        }
    }
}

// Waits for more from the newsreader and takes it; false when the newsreader has gone.
bool ReadInput(TSessionSocket& socket, TConnectInfo& session) {
    char buffer[65536];
    for (;;) {
        ssize_t size = 0;
        const TSessionSocket::TWait wait =
            socket.Receive(buffer, sizeof buffer, session.IdleMillisecondsLeft(), size);
        if (wait == TSessionSocket::TWait::Stopped) {
            throw TSessionEnd{TSessionEnd::Stopped};
        }
        if (wait == TSessionSocket::TWait::TimedOut) {
            continue;  // the next round tells whether the idle time is over
        }
        if (size < 0) {
            return false;
        }
        session.Input.Append(buffer, size);
        if (session.ReceivingPost) {
            session.Touch();  // a slow post is busy as long as its data keeps coming
        }
        return true;
    }
}

void Serve(TSessionSocket& socket, TConnectInfo& session) {
    try {
        session.SendLine("200 Connection Accepted - posting OK");
        for (;;) {
            ServeArrivedLines(session);
            session.Flush();
            if (session.Quitting || !ReadInput(socket, session)) {
                return;
            }
        }
    } catch (const TSessionEnd& end) {
        // RFC 3977 lets a server close a connection that has been inactive for a while.
        if (end.Reason == TSessionEnd::Idle) {
            session.SendLastLine("400 Idle too long, closing connection");
        }
    }
}

}  // namespace

TSessionThread::TSessionThread(int descriptor, const TSessionLimits& limits)
    : FSocket(descriptor), FThread([this, limits] { Run(limits); }) {}

TSessionThread::~TSessionThread() {
    FSocket.Stop();
    FThread.join();
}

void TSessionThread::Run(const TSessionLimits& limits) {
    pthread_setname_np(pthread_self(), "news session");  // told apart in top, perf and gdb
    try {
        TConnectInfo session(FSocket, limits);
        Serve(FSocket, session);
    } catch (const std::exception& e) {
        qWarning("Local server: %s", e.what());
    }
    // The place is free before the newsreader can see the connection close.
    FEnded.store(true, std::memory_order_release);
    FSocket.Close();
}
