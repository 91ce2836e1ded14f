// Helpers for the upstream client's tests: bounded waits that keep the event loop running, a
// gate that holds host lookups back, and a recorder of everything a client reports.
#pragma once

#include "EventWait.h"
#include "LookupGate.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <future>
#include <initializer_list>
#include <vector>

#include "NNTPClient.h"

struct TRecordedPiece {
    uint8_t Stage;
    TState CommandState;
    QByteArray Text;
    bool operator==(const TRecordedPiece&) const = default;
};

// Everything a plain client raises, in order.
class TClientRecorder {
public:
    explicit TClientRecorder(TNNTPClient& client);

    // The reply's pieces joined: the data as the server sent it after the status line.
    QByteArray Data() const;
    int Count(uint8_t stage) const;
    bool Ended() const { return Count(2) > 0; }
    void ClearPieces() { Pieces.clear(); }

    std::vector<TState> States;
    std::vector<TProtocolState> Protocols;
    std::vector<QString> Banners;
    std::vector<TRecordedPiece> Pieces;
};

// Connects the client to 127.0.0.1 on the port and waits for the greeting.
bool ConnectAndGreet(TNNTPClient& client, const QString& port);

// Adds the groups to a fresh store; they get the numbers 1, 2, ... in this order.
void AddStoreGroups(std::initializer_list<const char*> names);
// The message-ids of the group's stored articles, in the order they were stored.
std::vector<QByteArray> StoredIds(const QString& group);
// A port on 127.0.0.1 that nobody listens on.
QString UnusedPort();
