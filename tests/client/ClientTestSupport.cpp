#include "ClientTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include "FakeUpstream.h"
#include "FirstRun.h"
#include "MaintenanceServer.h"
#include "QueryServer.h"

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

void AddStoreGroups(std::initializer_list<const char*> names) {
    PrepareFirstRun();
    TMaintenanceServer store;
    for (const char* name : names) {
        ASSERT_TRUE(store.AddNewsGroup({QString::fromLatin1(name), QStringLiteral("260301"),
                                        QString(), QString(), QStringLiteral("y")}));
    }
}

std::vector<QByteArray> StoredIds(const QString& group) {
    TQueryServer query;
    TGroup selected;
    query.SelectGroup(selected, group);
    std::vector<QByteArray> ids;
    // Local numbers go on after a purge, so the group's first is not 1.
    for (int n = selected.First; selected.Count > 0 && n <= selected.Last; ++n) {
        RArticle article;
        query.GetArticle(article, QByteArray::number(n));
        ids.push_back(article.MessageId);
    }
    return ids;
}

QString UnusedPort() {
    TFakeUpstream gone;
    return gone.PortText();
}
