#include "ConnectInfo.h"

#include <algorithm>

#include "Sockets.h"

TQueryServer& TConnectInfo::Store() {
    if (!FStore) {
        FStore = std::make_unique<TQueryServer>();
    }
    return *FStore;
}

void TConnectInfo::Send(const QByteArray& bytes) {
    if (FOutputStart == FOutput.size()) {
        FOutput.clear();
        FOutputStart = 0;
    }
    FOutput.append(bytes);
    // Replies are sent when their command is done, so a status line and its text travel
    // together; only a long reply starts on its way while it is still being built.
    if (Backlog() >= FlushThreshold) {
        Flush();
    }
}

bool TConnectInfo::Flush() {
    constexpr qsizetype chunk = 1 << 20;
    while (FOutputStart < FOutput.size()) {
        if (!Socket->Connected()) {
            FOutput.clear();  // nobody is listening any more
            FOutputStart = 0;
            return true;
        }
        const qsizetype size = std::min(chunk, FOutput.size() - FOutputStart);
        const int taken =
            Socket->SendBuf(FOutput.constData() + FOutputStart, static_cast<int>(size));
        if (taken <= 0) {
            return false;  // full for now; the write notice brings us back
        }
        FOutputStart += taken;
        Touch();  // a reader still taking a long reply is not idle
    }
    FOutput.clear();
    FOutputStart = 0;
    return true;
}
