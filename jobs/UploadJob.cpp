#include "UploadJob.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <chrono>
#include <stdexcept>

#include "Config.h"
#include "DialUpCheck.h"
#include "Messages.h"
#include "NNTPClient.h"
#include "ProgramDialled.h"
#include "QueuedPost.h"
#include "RasDial.h"
#include "ReplyQueue.h"
#include "TransferLock.h"
#include "UpstreamSession.h"

// The upstream client with what the job's wait needs to see of it.
class TUploadClient : public TNNTPClient {
public:
    using TNNTPClient::BytesPosted;
    using TNNTPClient::BytesReceived;
    using TNNTPClient::QuitRequested;
    using TNNTPClient::SessionOpen;
    using TNNTPClient::TNNTPClient;
};

const QString TUploadJob::TimeOutText = QStringLiteral(
    "Parlowen could not send any news group articles to your host server as the connection "
    "timed out.");

namespace {

const QString NoConnectionText = QStringLiteral(
    "Connection to the news server could not be established. Please check your "
    "host server settings.");

// How often the wait looks at its clock when nothing else happens.
constexpr int WaitTickMilliseconds = 100;

}  // namespace

int TUploadResult::Done() const {
    int done = 0;
    for (const TPostReport& post : Posts) {
        done += post.Kept() ? 0 : 1;
    }
    return done;
}

std::vector<TPostReport> TUploadResult::KeptPosts() const {
    std::vector<TPostReport> kept;
    for (const TPostReport& post : Posts) {
        if (post.Kept()) {
            kept.push_back(post);
        }
    }
    return kept;
}

TUploadJob::TUploadJob(QObject* owner)
    : QObject(owner), FClient(std::make_unique<TUploadClient>()), FOptions(TOptionsData::Zero()) {
    FClient->OnProtocolChanged = [this](TProtocolState state) {
        if (state == psReady) {
            HandleProtocolChanged(FClient->SessionOpen());
        }
    };
    FClient->OnStateChanged = [this](TState state) { HandleStateChanged(state); };
    FClient->OnBanner = [this](const QString& banner) { HandleBanner(banner); };
    FClient->OnDataOutput = [this](TDocOutput& piece) {
        if (piece.CommandState == ssStat && piece.Stage == 0) {
            HandleStatReply(piece.Text);
        }
    };
    FClient->OnDataInput = [this](TDocOutput& piece) {
        if (piece.Stage == 0) {
            SupplyText(piece.Text);
        } else if (piece.Stage == 2) {
            HandleVerdict(piece.Failed, piece.Text);
        }
    };
}

TUploadJob::~TUploadJob() {
    Cancel();
}

void TUploadJob::Cancel() {
    if (FRun.Cancel()) {
        FClient->Quit();  // ends the wait: the connection closes at our request
    }
}

void TUploadJob::Stop(TRunEnd end, const QString& text) {
    FRun.Stop(FResult, *FClient, end, text);
}

void TUploadJob::Run() {
    if (!FRun.Begin()) {
        return;
    }
    FGreeted = false;
    FDone = false;
    FResult = TUploadResult();
    FFiles.clear();
    FIndex = 0;
    FPosition = 0;
    RunWithTransferLock([this] { RunLocked(); },
                        [this](TRunEnd end, const QString& text) { Stop(end, text); },
                        QStringLiteral("Parlowen could not read its queue of posts: "));
    FClient->Quit();
    // The listing of the connection's close must find nothing to start.
    QCoreApplication::removePostedEvents(this, MessageType(WM_SENDNEXTPOST));
    FRun.Finish(FResult);
    emit Finished();
}

void TUploadJob::RunLocked() {
    TNNTPConfig().ReadOptions(FOptions);
    if (!ConnectionCheck()) {
        return;
    }
    Connect();
    Wait();
    if (!FRun.Cancelled && !FRun.Stopped) {
        emit StatusChanged(QStringLiteral("Completed"));
    }
}

bool TUploadJob::ConnectionCheck() {
    const TDialUpOutcome outcome =
        EnsureDialUp(FOptions, RasDial, FOwnRasDial, DialUp, [this] { return FRun.Cancelled; });
    ProgramDialled = outcome.Up && (ProgramDialled || outcome.Dialled);
    if (!outcome.Up) {
        Stop(reNotConnected, outcome.Error);
    }
    return outcome.Up;
}

void TUploadJob::Connect() {
    const QString host = FieldText(FOptions.HostAddress);
    const QString port = FieldText(FOptions.HostPort);
    emit StatusChanged(QStringLiteral("Connecting to ") + host + QStringLiteral("..."));
    PrepareUpstreamClient(*FClient, FOptions);
    if (host.trimmed().isEmpty() || port.trimmed().isEmpty()) {
        Stop(reUnreachable, NoConnectionText);
        return;
    }
    try {
        FClient->Connect(host, port);
    } catch (const ESockError&) {
        Stop(reUnreachable, TimeOutText);
    }
}

void TUploadJob::Wait() {
    auto over = [this] { return FDone || FRun.Stopped || FRun.Cancelled; };
    const auto idleLimit = std::chrono::seconds(FOptions.SocketTimeOut > 0 ? FOptions.SocketTimeOut
                                                                           : DefaultIdleTimeOut);
    QDeadlineTimer idle(idleLimit);
    qint64 traffic = -1;
    QTimer tick;  // wakes the loop while nothing arrives
    tick.start(WaitTickMilliseconds);
    while (!over()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 now = FClient->BytesReceived() + FClient->BytesPosted();
        if (now != traffic) {
            traffic = now;
            idle.setRemainingTime(idleLimit);
        } else if (idle.hasExpired() && !over()) {
            Stop(FGreeted ? reSilent : reUnreachable,
                 FGreeted ? QStringLiteral("The news server stopped answering. The post being "
                                           "sent stays in the queue.")
                          : TimeOutText);
        }
    }
}

void TUploadJob::HandleStateChanged(uint8_t state) {
    if (state == ssTimeOut) {
        Stop(reUnreachable, TimeOutText);
    } else if (state == ssDisconnected && !FDone && !FClient->QuitRequested()) {
        Stop(FGreeted ? reConnectionLost : reUnreachable,
             FGreeted ? QStringLiteral("The connection to the news server was lost. The post "
                                       "being sent stays in the queue.")
                      : NoConnectionText);
    }
}

void TUploadJob::HandleBanner(const QString& banner) {
    if (banner.startsWith(u'2')) {
        return;
    }
    // It greets but will not serve us (400, 502): every post would be refused as well.
    Stop(reRefused, NoConnectionText + QStringLiteral(" The server answered: ") + banner);
    FClient->Quit();
}

void TUploadJob::HandleProtocolChanged(bool sessionOpen) {
    // Ready also means the connection has closed: that listing starts nothing.
    if (!sessionOpen || FGreeted || FRun.Stopped || FRun.Cancelled) {
        return;
    }
    FGreeted = true;
    FFiles = ReplyQueueFiles();
    FResult.Queued = static_cast<int>(FFiles.size());
    emit QueueListed(FResult.Queued);
    if (FFiles.isEmpty()) {
        FDone = true;
        return;
    }
    FStep = stPrepare;
    PostMessage(this, WM_SENDNEXTPOST);
}

bool TUploadJob::event(QEvent* event) {
    if (event->type() != MessageType(WM_SENDNEXTPOST)) {
        return QObject::event(event);
    }
    SendNext();
    return true;
}

void TUploadJob::SendNext() {
    if (!FRun.Running || FDone || FRun.Stopped || FRun.Cancelled || FIndex >= FFiles.size()) {
        return;
    }
    if (FStep == stPrepare && !PrepareFile()) {
        NextFile();
        return;
    }
    try {
        if (FStep == stAsk) {
            FClient->Stat(QString::fromLatin1(FCurrent.MessageId));
            return;
        }
    } catch (const ENNTPClient&) {
        // An identifier that cannot be asked after cannot be on the server under that name.
    }
    FStep = stPost;
    emit StatusChanged(QStringLiteral("Sending ") + FCurrent.Subject);
    FClient->Post();
}

bool TUploadJob::PrepareFile() {
    const QString path = FFiles.at(FIndex);
    FCurrent = TPostReport();
    FNotOnServer = false;
    FCurrent.File = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Gone since the listing (sent by another run, or purged): nothing of it is lost here.
        EndFile(poUnreadable, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        EndFile(poUnreadable, file.errorString());
        return false;
    }
    file.close();
    FText = PostText(bytes);
    FCurrent.Subject = QString::fromUtf8(PostHeader(FText, "Subject"));
    if (FText.trimmed().isEmpty()) {
        // Posting nothing would leave the server waiting for an article that never comes.
        EndFile(poUnreadable, QStringLiteral("the file holds no article"));
        return false;
    }
    FCurrent.MessageId = PostHeader(FText, "Message-ID");
    if (!FCurrent.MessageId.isEmpty()) {
        // Perhaps sent before, by an attempt that never heard the server's answer.
        FStep = stAsk;
        return true;
    }
    FCurrent.MessageId = NewMessageId(PostHeader(FText, "From"));
    const QByteArray identified = WithMessageId(FText, FCurrent.MessageId);
    try {
        // Every later attempt must carry the same identifier, or the server cannot tell a
        // second copy from a new article.
        ReplaceQueuedPost(
            path, bytes.size() == FText.size() ? identified : identified + bytes.mid(FText.size()));
    } catch (const std::exception& e) {
        EndFile(poUnreadable, QStringLiteral("it could not be given an identifier: %1")
                                  .arg(QString::fromUtf8(e.what())));
        return false;
    }
    FText = identified;
    FStep = stPost;
    return true;
}

void TUploadJob::HandleStatReply(const QByteArray& line) {
    if (FStep != stAsk || !FRun.Running) {
        return;
    }
    if (line.startsWith("223")) {
        emit Progress(++FPosition);
        RemoveSent(poOnServer);
        NextFile();
        return;
    }
    // 430, or a server that does not know STAT: post it.
    FNotOnServer = line.startsWith("430");
    FStep = stPost;
    PostMessage(this, WM_SENDNEXTPOST);
}

void TUploadJob::SupplyText(QByteArray& text) {
    if (FStep != stPost || !FRun.Running) {
        return;  // an empty text makes the client give the POST up
    }
    text = FText;
    emit Progress(++FPosition);
}

void TUploadJob::HandleVerdict(bool failed, const QByteArray& reply) {
    if (FStep != stPost || !FRun.Running) {
        return;
    }
    if (!failed) {
        RemoveSent(poSent);
    } else if (!FNotOnServer && IsDuplicateRefusal(reply)) {
        // Trusted only where STAT could not tell: a server that has just said it lacks the
        // article calls it a duplicate because it remembers refusing it, not because it has it.
        RemoveSent(poOnServer);
    } else {
        EndFile(poRefused, QString::fromUtf8(reply).trimmed());
    }
    NextFile();
}

void TUploadJob::RemoveSent(TPostOutcome outcome) {
    QFile file(FFiles.at(FIndex));
    if (!file.remove() && file.exists()) {
        EndFile(poNotRemoved, file.errorString());
        return;
    }
    EndFile(outcome, QString());
}

void TUploadJob::EndFile(TPostOutcome outcome, const QString& reply) {
    FCurrent.Outcome = outcome;
    FCurrent.Reply = reply;
    if (outcome == poUnreadable) {
        emit Progress(++FPosition);
    }
    FResult.Posts.push_back(FCurrent);
    emit PostDone(FCurrent);
}

void TUploadJob::NextFile() {
    ++FIndex;
    FStep = stPrepare;
    if (FIndex >= FFiles.size()) {
        FDone = true;
        return;
    }
    PostMessage(this, WM_SENDNEXTPOST);
}
