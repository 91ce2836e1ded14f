#include "ClientTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

TClientRecorder::TClientRecorder(TNNTPClient& client) {
    client.OnStateChanged = [this](TState state) { States.push_back(state); };
    client.OnProtocolChanged = [this](TProtocolState state) { Protocols.push_back(state); };
    client.OnBanner = [this](const QString& banner) { Banners.push_back(banner); };
    client.OnDataOutput = [this](TDocOutput& piece) {
        Pieces.push_back({piece.Stage, piece.CommandState, piece.Text});
    };
}

QByteArray TClientRecorder::Data() const {
    QByteArray data;
    for (const TRecordedPiece& piece : Pieces) {
        if (piece.Stage == 1) {
            data += piece.Text;
        }
    }
    return data;
}

int TClientRecorder::Count(uint8_t stage) const {
    return static_cast<int>(std::count_if(Pieces.begin(), Pieces.end(),
                                          [stage](const auto& p) { return p.Stage == stage; }));
}

bool ConnectAndGreet(TNNTPClient& client, const QString& port) {
    bool ready = false;
    const TProtocolChanged previous = client.OnProtocolChanged;
    client.OnProtocolChanged = [&](TProtocolState state) {
        if (previous) {
            previous(state);
        }
        ready = ready || state == psReady;
    };
    client.Connect(QStringLiteral("127.0.0.1"), port);
    const bool greeted = WaitUntil([&] { return ready; });
    client.OnProtocolChanged = previous;
    return greeted;
}
