#include "GroupListJob.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QTimer>
#include <chrono>
#include <stdexcept>

#include "Config.h"
#include "DialUpCheck.h"
#include "MaintenanceServer.h"
#include "NNTPClient.h"
#include "ProgramDialled.h"
#include "RasDial.h"
#include "Sqlite.h"
#include "TransferLock.h"
#include "UpstreamSession.h"

// The upstream client with what the job's wait needs to see of it.
class TListClient : public TNNTPClient {
public:
    using TNNTPClient::BytesReceived;
    using TNNTPClient::ConnectionOpen;
    using TNNTPClient::QuitRequested;
    using TNNTPClient::SessionOpen;
    using TNNTPClient::TNNTPClient;
};

namespace {

const QString NoConnectionText = QStringLiteral(
    "Connection to the news server could not be established. Please check your "
    "host server settings.");
const QString KeptText = QStringLiteral("The news groups received so far are kept.");

// How often the wait looks at its clock when nothing else happens.
constexpr int WaitTickMilliseconds = 100;
// Far beyond any group's name and numbers.
constexpr qsizetype MaxListLine = 64 * 1024;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArrayView Trimmed(QByteArrayView text) {
    while (!text.isEmpty() && (IsBlank(text.front()) || text.front() == '\r')) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && (IsBlank(text.back()) || text.back() == '\r')) {
        text.chop(1);
    }
    return text;
}

// Drops the next blank-separated field from the front of the text.
void SkipField(QByteArrayView& text) {
    text = Trimmed(text);
    qsizetype end = 0;
    while (end < text.size() && !IsBlank(text[end])) {
        ++end;
    }
    text = text.sliced(end);
}

}  // namespace

TGroupListJob::TGroupListJob(QObject* owner)
    : QObject(owner), FClient(std::make_unique<TListClient>()), FOptions(TOptionsData::Zero()) {
    FClient->OnProtocolChanged = [this](TProtocolState state) {
        if (state == psReady) {
            HandleProtocolChanged(FClient->SessionOpen());
        }
    };
    FClient->OnStateChanged = [this](TState state) {
        if (state == ssTimeOut) {
            Stop(reUnreachable, NoConnectionText);
        } else if (state == ssDisconnected) {
            HandleClosed();
        }
    };
    FClient->OnBanner = [this](const QString& banner) { HandleBanner(banner); };
    FClient->OnDataOutput = [this](TDocOutput& piece) {
        switch (piece.Stage) {
            case 0:
                HandleStatusLine(piece.Text);
                return;
            case 1:
                if (!FRun.Cancelled && !FRun.Stopped) {
                    ParseChunk(piece.Text);
                }
                return;
            default:
                // An error reply ends here too; its status line has stopped the run already.
                FResult.Whole = !FRun.Stopped;
                FReplyDone = true;
                return;
        }
    };
}

TGroupListJob::~TGroupListJob() {
    Cancel();
    Finish();
}

void TGroupListJob::PumpMessages() {
    QCoreApplication::processEvents();
}

void TGroupListJob::SetStatus(const QString& text) {
    emit StatusChanged(text);
    PumpMessages();
}

void TGroupListJob::Cancel() {
    if (FRun.Cancel()) {
        FClient->Quit();  // ends the wait: the connection closes at our request
    }
}

void TGroupListJob::Stop(TRunEnd end, const QString& text) {
    FRun.Stop(FResult, *FClient, end, text);
}

void TGroupListJob::Run() {
    if (FRun.Running) {
        return;
    }
    Finish();
    FRun.Begin();
    FResult = TGroupListResult();
    FNewGroups.clear();
    // The store takes much and reads little.
    const TSqliteDatabase::TUnmappedScope unmapped;
    FLock = RunWithTransferLock([this] { RunLocked(); },
                                [this](TRunEnd end, const QString& text) { Stop(end, text); },
                                QStringLiteral("Parlowen could not use its article store: "));
    FClient->Quit();
    FPending.clear();
    FPendingLine.clear();
    FSkippingLine = false;
    FKnown.clear();
    FRun.Finish(FResult);
    emit Finished();
    if (FFinishAfterRun) {
        Finish();
    }
}

void TGroupListJob::RunLocked() {
    TNNTPConfig config;
    config.ReadOptions(FOptions);
    if (Kind == lkNewGroups) {
        FResult.Since = config.ReadListDate();
        if (!FResult.Since.isValid()) {
            Stop(reNoGroupList,
                 QStringLiteral("No list of news groups has been loaded yet, so there is nothing "
                                "to compare new groups with. Load the list first."));
            return;
        }
    }
    FStore = std::make_unique<TMaintenanceServer>();
    OpenList();
    if (FRun.Stopped) {
        return;
    }
    FDateCreated = QDate::currentDate().toString(QStringLiteral("yyMMdd"));
    if (!ConnectionCheck()) {
        return;
    }
    Connect();
    WaitForReply();
    FlushGroups();
    if (FRun.Cancelled || FRun.Stopped) {
        return;
    }
    if (!FResult.Whole) {
        Stop(reConnectionLost,
             QStringLiteral("The connection to the news server was lost. ") + KeptText);
        return;
    }
    if (Kind == lkNewGroups) {
        // The next check starts where this reply ended.
        config.WriteListDate(QDateTime::currentDateTime());
    }
    SetStatus(QStringLiteral("Completed"));
}

void TGroupListJob::OpenList() {
    FList.Clear();
    if (Kind == lkFullList) {
        return;  // a new list, in which nothing is subscribed
    }
    if (!FList.Open(GroupListPath())) {
        Stop(reStoreFailure,
             QStringLiteral("The group list %1 cannot be read.").arg(GroupListPath()));
        return;
    }
    // A check asks from before the last load, so groups listed then come again.
    for (int row = 0; row < FList.ViewCount(); ++row) {
        FKnown.insert(FList.ViewName(row).toUtf8());
    }
}

bool TGroupListJob::ConnectionCheck() {
    const TDialUpOutcome outcome =
        EnsureDialUp(FOptions, RasDial, FOwnRasDial, DialUp, [this] { return FRun.Cancelled; });
    ProgramDialled = ProgramDialled || outcome.Dialled;
    if (!outcome.Up) {
        Stop(reNotConnected, outcome.Error);
    }
    return outcome.Up;
}

void TGroupListJob::Connect() {
    const QString host = FieldText(FOptions.HostAddress);
    const QString port = FieldText(FOptions.HostPort);
    FGreeted = false;
    FReplyDone = false;
    FGroupsSeen = 0;
    FPendingLine.clear();
    FSkippingLine = false;
    SetStatus(QStringLiteral("Connecting to ") + host + QStringLiteral("..."));
    PrepareUpstreamClient(*FClient, FOptions);
    if (host.trimmed().isEmpty() || port.trimmed().isEmpty()) {
        Stop(reUnreachable, NoConnectionText);
        return;
    }
    try {
        FClient->Connect(host, port);
    } catch (const ESockError&) {
        Stop(reUnreachable, NoConnectionText);
    }
}

void TGroupListJob::WaitForReply() {
    auto done = [this] { return FReplyDone || FRun.Stopped || FRun.Cancelled; };
    if (done()) {
        return;
    }
    const auto idleLimit = std::chrono::seconds(FOptions.SocketTimeOut > 0 ? FOptions.SocketTimeOut
                                                                           : DefaultIdleTimeOut);
    QDeadlineTimer idle(idleLimit);
    qint64 received = FClient->BytesReceived();
    QTimer tick;  // wakes the loop while nothing arrives
    tick.start(WaitTickMilliseconds);
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (FClient->BytesReceived() - received >= StallBytes) {
            received = FClient->BytesReceived();
            idle.setRemainingTime(idleLimit);
        } else if (idle.hasExpired() && !done()) {
            if (FGreeted) {
                Stop(reSilent,
                     QStringLiteral("The news server stopped sending the list of news groups. ") +
                         KeptText);
            } else {
                Stop(reUnreachable, NoConnectionText);
            }
        }
    }
}

void TGroupListJob::HandleProtocolChanged(bool sessionOpen) {
    if (!sessionOpen || FGreeted || FRun.Stopped || FRun.Cancelled) {
        return;  // ready also means the connection has closed
    }
    FGreeted = true;
    try {
        if (Kind == lkFullList) {
            FClient->List();
        } else {
            // The server reads the time in its own zone, which may be a day ahead of ours; what
            // it lists again is known and skipped.
            FClient->NewGroups(FResult.Since.addDays(-1));
        }
    } catch (const std::exception&) {
        Stop(reConnectionLost, NoConnectionText);
        return;
    }
    emit StatusChanged(QStringLiteral("Group Name"));
}

void TGroupListJob::HandleClosed() {
    if (FReplyDone || FClient->QuitRequested()) {
        return;
    }
    if (FGreeted) {
        Stop(reConnectionLost,
             QStringLiteral("The connection to the news server was lost. ") + KeptText);
    } else {
        Stop(reUnreachable, NoConnectionText);
    }
}

void TGroupListJob::HandleBanner(const QString& banner) {
    if (banner.startsWith(u'2')) {
        return;
    }
    // It greets but will not serve us (400, 502): the command would be refused as well.
    Stop(reRefused, NoConnectionText + QStringLiteral(" The server answered: ") + banner);
    FClient->Quit();
}

void TGroupListJob::HandleStatusLine(const QByteArray& line) {
    if (IsSuccessStatus(line)) {
        if (Kind == lkFullList && !FRun.Cancelled && !FRun.Stopped) {
            // Only now, with the new list on its way: a server that cannot be reached or turns
            // us away (a changed password, a refused certificate) leaves the store as it was.
            if (PurgeFirst) {
                try {
                    FStore->Purge(true);
                } catch (const std::exception& e) {
                    // The purge is all or nothing: the old list and store stay as they were.
                    StopOnStoreFailure(QStringLiteral("empty its article store for the new list"),
                                       e);
                    return;
                }
                FResult.Purged = true;
            }
            // From here the list file must follow the store, whatever the server sends.
            FListChanged = true;
        }
        return;
    }
    const QString answer = QString::fromUtf8(line).trimmed();
    Stop(reRefused, Kind == lkFullList
                        ? QStringLiteral("The news server did not send its list of news groups. "
                                         "It answered: %1")
                              .arg(answer)
                        : QStringLiteral("The news server did not list its new news groups. It "
                                         "answered: %1")
                              .arg(answer));
}

void TGroupListJob::StopOnStoreFailure(const QString& what, const std::exception& e) {
    Stop(reStoreFailure,
         QStringLiteral("Parlowen could not %1: %2").arg(what, QString::fromUtf8(e.what())));
    FClient->Quit();
}

void TGroupListJob::ParseChunk(const QByteArray& chunk) {
    const QByteArray text = FPendingLine.isEmpty() ? chunk : FPendingLine + chunk;
    FPendingLine.clear();
    qsizetype start = 0;
    while (!FRun.Cancelled) {
        const qsizetype end = text.indexOf("\r\n", start);
        if (end < 0) {
            FPendingLine = text.mid(start);  // completed by the next piece
            if (FPendingLine.size() > MaxListLine) {
                // No group's line is that long: what is left of it is dropped as it comes, and
                // the memory stays bounded however long the server goes without a line end.
                FSkippingLine = true;
                FPendingLine = FPendingLine.right(1);  // perhaps the CR of its line end
            }
            break;
        }
        if (!FSkippingLine) {
            AddListLine(QByteArrayView(text).sliced(start, end - start));
        }
        FSkippingLine = false;
        start = end + 2;
    }
    try {
        FlushGroups();
    } catch (const std::exception& e) {
        StopOnStoreFailure(QStringLiteral("add the news groups to its article store"), e);
        return;
    }
    emit GroupsReceived(FResult.Groups);
    // A long list arrives in one go on a fast line: the windows get their turn between pieces.
    PumpMessages();
}

void TGroupListJob::AddListLine(QByteArrayView line) {
    qsizetype blank = 0;
    while (blank < line.size() && !IsBlank(line[blank])) {
        ++blank;
    }
    if (blank == line.size()) {
        return;  // no group: the closing "." line
    }
    const QByteArrayView name = line.first(blank);
    if (Kind == lkNewGroups && FKnown.contains(name.toByteArray())) {
        ++FResult.Known;
        return;
    }
    const QString groupName = QString::fromUtf8(name);
    if (FGroupsSeen % ShowEvery == 0) {
        emit GroupShown(groupName);
    }
    ++FGroupsSeen;
    QByteArrayView rest = line.sliced(blank + 1);
    SkipField(rest);  // the last article number
    SkipField(rest);  // the first
    FPending.push_back(
        {groupName, FDateCreated, QString(), QString(), QString::fromUtf8(Trimmed(rest))});
    if (Kind == lkNewGroups) {
        FKnown.insert(name.toByteArray());  // a server may list a group twice
    }
}

void TGroupListJob::FlushGroups() {
    if (FPending.empty()) {
        return;
    }
    // One transaction for the piece: a big provider lists 150,000 groups.
    if (!FStore->AddNewsGroups(FPending)) {
        throw std::runtime_error("the news groups could not be added");
    }
    for (const TNewsGroup& group : FPending) {
        FList.Add(group.GroupName);
        if (Kind == lkNewGroups) {
            FNewGroups << group.GroupName;
        }
    }
    FResult.Groups += static_cast<int>(FPending.size());
    FListChanged = true;
    FPending.clear();
}

void TGroupListJob::SaveList() {
    if (Kind == lkNewGroups) {
        // The new groups go onto the list as it is now: subscriptions changed while the server
        // was asked (by --subscribe, say) stay, where saving the copy read at the start would
        // undo them.
        TFat current;
        if (current.Open(GroupListPath())) {
            for (const QString& name : FNewGroups) {
                current.Add(name);
            }
            current.Save(GroupListPath());
            return;
        }
    }
    FList.Save(GroupListPath());
}

QString TGroupListJob::Finish() {
    if (FRun.Running) {
        FFinishAfterRun = true;
        Cancel();
        return {};
    }
    FFinishAfterRun = false;
    QString problem;
    if (FListChanged) {
        try {
            SaveList();
        } catch (const std::exception& e) {
            problem = QStringLiteral("The group list could not be saved: %1")
                          .arg(QString::fromUtf8(e.what()));
        }
    }
    FListChanged = false;
    FList.Clear();
    FStore.reset();
    FLock.reset();
    return problem;
}
