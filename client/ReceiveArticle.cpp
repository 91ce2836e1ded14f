#include "ReceiveArticle.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <cstdint>

#include "MaintenanceServer.h"
#include "QueryServer.h"

namespace {

const QString NoConnectionText = QStringLiteral(
    "Connection to the news server could not be established. Please check your "
    "host server settings.");
const QString ConnectionLostText =
    QStringLiteral("The connection to the news server was lost. The download has been stopped.");

// How often a wait looks at its clock when nothing else happens.
constexpr int WaitTickMilliseconds = 100;
// FNextIndex when the requests follow no entry of ArticleNumbers.
constexpr size_t NoIndex = SIZE_MAX;

// 423 and 430: the article is gone (expired, cancelled) and skipping it loses nothing.
bool IsNoSuchArticle(const QByteArray& statusLine) {
    return statusLine.startsWith("423") || statusLine.startsWith("430");
}

// Fills the fields from the header block (RFC 5322): a header is the line that begins with its
// name, in any letter case, and a colon right after it, together with the lines that follow it
// beginning with a blank or a tab, unfolded. The first header of a name counts.
void ParseHeaderFields(const QByteArray& block, TArticleFields& fields) {
    bool found[std::size(ArticleHeaderFields)] = {};
    QByteArray* value = nullptr;  // the header the next continuation line belongs to
    qsizetype start = 0;
    while (start < block.size()) {
        qsizetype end = block.indexOf('\n', start);
        const qsizetype next = end < 0 ? block.size() : end + 1;
        end = end < 0 ? block.size() : end;
        if (end > start && block[end - 1] == '\r') {
            --end;
        }
        const QByteArrayView line(block.constData() + start, end - start);
        start = next;
        if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            if (value != nullptr) {
                value->append(line);  // unfolding takes the line break only
            }
            continue;
        }
        value = nullptr;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const QByteArrayView name = line.first(colon);
        for (size_t i = 0; i < std::size(ArticleHeaderFields); ++i) {
            if (!found[i] && name.compare(ArticleHeaderFields[i].Name, Qt::CaseInsensitive) == 0) {
                found[i] = true;
                value = &(fields.*ArticleHeaderFields[i].Field);
                *value = line.sliced(colon + 1).toByteArray();
                break;
            }
        }
    }
    for (size_t i = 0; i < std::size(ArticleHeaderFields); ++i) {
        if (found[i]) {
            fields.*ArticleHeaderFields[i].Field =
                TrimmedText(fields.*ArticleHeaderFields[i].Field);
        }
    }
}

// The next blank-separated word of the text, which loses it.
QByteArray TakeWord(QByteArray& text) {
    text = TrimmedText(text);
    const qsizetype blank = text.indexOf(' ');
    const QByteArray word = blank < 0 ? text : text.left(blank);
    text = blank < 0 ? QByteArray() : text.mid(blank + 1);
    return TrimmedText(word);
}

}  // namespace

TReceiveArticle::TReceiveArticle(QObject* owner) : TNNTPFilter(owner) {
    OnFilteredDataOutput = [this](TDocOutput& DocOutput) { HandleFilteredDataOutput(DocOutput); };
    OnStateChanged = [this](TState ssState) { HandleStateChanged(ssState); };
    OnProtocolChanged = [this](TProtocolState psProtocolState) {
        HandleProtocolChanged(psProtocolState);
    };
    OnBanner = [this](const QString& sBanner) { HandleBanner(sBanner); };
    FNextIndex = NoIndex;
}

TReceiveArticle::~TReceiveArticle() {
    OnBanner = nullptr;
    OnFilteredDataOutput = nullptr;
    OnStateChanged = nullptr;
    OnProtocolChanged = nullptr;
}

// ---- The blocking commands ------------------------------------------------------------------

void TReceiveArticle::OpenServer(const QString& Host, const QString& Port) {
    if (ConnectionOpen()) {
        Quit();  // a connection left from an earlier run is not to be read as this one's
    }
    FReplyState = ssNothing;
    FStopReason = srNone;
    FStopText.clear();
    FGreeted = false;
    FGroupMissing = false;
    FGroupRefusal.clear();
    FLastArticleStored = false;
    ForgetRequests();
    if (!OpenStore()) {
        return;
    }
    try {
        Connect(Host, Port);
    } catch (const ESockError&) {
        ReportNoConnection();
        return;
    }
    if (FReplyState == ssNothing && !ConnectionOpen()) {
        // Nothing was started: no host or port to go to, or the run was quit meanwhile.
        if (QuitRequested()) {
            FReplyState = ssCancelled;
        } else {
            ReportNoConnection();
        }
        return;
    }
    WaitForReply(ssConnecting);
}

void TReceiveArticle::OpenGroup(const QString& Name) {
    FGroupMissing = false;
    FGroupRefusal.clear();
    if (!StartCommand()) {
        return;
    }
    ForgetRequests();  // the client drops their replies before this one's
    try {
        Group(Name);
    } catch (const ESockError&) {
        return;  // the connection is gone; its closing has cancelled the run
    }
    WaitForReply(ssGroup);
    MarkReply(ssNothing);
}

void TReceiveArticle::ReadOverview(const QString& Range) {
    if (!StartCommand()) {
        return;
    }
    ForgetRequests();
    try {
        Xover(Range);
    } catch (const ESockError&) {
        return;
    }
    WaitForReply(ssXover);
    MarkReply(ssNothing);
}

void TReceiveArticle::FetchArticle(int Number) {
    FLastArticleStored = false;
    if (!StartCommand()) {
        return;
    }
    FCurrentArticle = Number;
    try {
        if (FRequested.empty() || FRequested.front().Number != Number) {
            // Out of turn, or the first of a group: what is on its way is for other articles.
            if (!FRequested.empty()) {
                DropArticleReplies();
                ForgetRequests();
            }
            const std::vector<int>& numbers = ArticleNumbers();
            auto at = numbers.end();
            if (FNextIndex < numbers.size() && numbers[FNextIndex] == Number) {
                at = numbers.begin() + static_cast<std::ptrdiff_t>(FNextIndex);
            } else {
                at = std::find(numbers.begin(), numbers.end(), Number);
            }
            if (at != numbers.end()) {
                // Only an entry of ArticleNumbers says which articles come next.
                FNextIndex = static_cast<size_t>(at - numbers.begin());
            } else {
                TCommandBatch batch(*this);
                Request(Number);
                batch.Send();
            }
        }
        RequestAhead();
    } catch (const ESockError&) {
        return;  // the connection is gone; its closing has cancelled the run
    }
    WaitUntil([this] { return !FRequested.empty() && FRequested.front().Complete; });
    if (FReplyState == ssCancelled || FRequested.empty() || !FRequested.front().Complete) {
        return;  // nothing is stored after a stop, so the group's last number stays exact
    }
    TRequested article = std::move(FRequested.front());
    FRequested.pop_front();
    --FReceiving;
    FAheadBytes -= article.Head.size() + article.Body.size();
    if (FAheadBytes < FetchAheadBytes) {
        HoldArticleReads(false);
    }
    TakeArticle(article);
    MarkReply(ssBody);
    if (FReplyState != ssCancelled) {
        try {
            RequestAhead();  // the window's place this article leaves
        } catch (const ESockError&) {
            // The connection is gone; its closing has stopped the run, after this article.
        }
    }
}

void TReceiveArticle::Cancel() {
    Stop(srCancelled, {});
    FReplyState = ssCancelled;
    ForgetRequests();
    Quit();
}

void TReceiveArticle::Request(int Number) {
    TRequested article;
    article.Number = Number;
    FRequested.push_back(std::move(article));
    const QString number = QString::number(Number);
    Head(number);
    Body(number);
}

void TReceiveArticle::RequestAhead() {
    // Topped up half a window at a time, in one write: commands are cheap to keep in flight
    // and dear to write one by one.
    const size_t window = static_cast<size_t>(FFetchWindow);
    if (FRequested.size() > window / 2) {
        return;
    }
    const std::vector<int>& numbers = ArticleNumbers();
    TCommandBatch batch(*this);
    while (FNextIndex < numbers.size() && FRequested.size() < window &&
           FReplyState != ssCancelled && SessionOpen()) {
        Request(numbers[FNextIndex++]);
    }
    batch.Send();
}

void TReceiveArticle::ForgetRequests() {
    FRequested.clear();
    FReceiving = 0;
    FNextIndex = NoIndex;
    FAheadBytes = 0;
    HoldArticleReads(false);  // replies dropped are read all the same
}

bool TReceiveArticle::OpenStore() {
    if (FMaintenance && FQuery) {
        return true;
    }
    try {
        FMaintenance = std::make_unique<TMaintenanceServer>();
        FQuery = std::make_unique<TQueryServer>();
        return true;
    } catch (const std::exception& e) {
        FMaintenance.reset();
        FQuery.reset();
        FReplyState = ssCancelled;
        Stop(srStoreFailure, QStringLiteral("Parlowen could not open its article store: %1")
                                 .arg(QString::fromUtf8(e.what())));
        return false;
    }
}

bool TReceiveArticle::StartCommand() {
    if (FReplyState == ssCancelled) {
        return false;
    }
    if (!FOnline || !SessionOpen()) {
        FReplyState = ssCancelled;  // without a connection the run cannot go on
        return false;
    }
    FReplyState = ssNothing;  // no earlier reply's mark may end this wait
    return true;
}

template <class TDone>
void TReceiveArticle::WaitUntil(TDone done) {
    if (done() || FReplyState == ssCancelled) {
        return;  // already arrived, as pipelined replies often have
    }
    const int limit = TimeOut() > 0 ? TimeOut() : DefaultIdleTimeOut;
    const auto idleLimit = std::chrono::seconds(limit);
    QDeadlineTimer idle(idleLimit);
    // What had arrived when the time-out last started again.
    qint64 received = BytesReceived();
    QTimer tick;  // wakes the loop while nothing arrives
    tick.start(WaitTickMilliseconds);
    while (!done() && FReplyState != ssCancelled) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (BytesReceived() - received >= StallBytes) {
            received = BytesReceived();
            idle.setRemainingTime(idleLimit);
        } else if (idle.hasExpired() && !done() && FReplyState != ssCancelled) {
            // The server has stalled: the run ends, and a reply that might still come must not
            // be taken for the next command's.
            FReplyState = ssCancelled;
            // Spelt out: GCC 12 fails on names of a `using enum` inside a template.
            Stop(FGreeted ? TStopReason::srSilent : TStopReason::srUnreachable, NoConnectionText);
            Quit();
        }
    }
}

void TReceiveArticle::WaitForReply(TState reply) {
    WaitUntil([this, reply] { return FReplyState == reply; });
}

void TReceiveArticle::MarkReply(TState reply) {
    if (FReplyState != ssCancelled) {
        FReplyState = reply;
    }
}

void TReceiveArticle::Stop(TStopReason reason, const QString& text) {
    if (FStopReason != srNone) {
        return;  // the first reason is the one that stopped the run
    }
    if (!SessionFailure().isEmpty() && reason != srCancelled && reason != srStoreFailure) {
        // The client ended the session itself (TLS, sign-in): its reason says more.
        FStopReason = srRefused;
        FStopText = SessionFailure();
        return;
    }
    FStopReason = reason;
    FStopText = text;
}

void TReceiveArticle::ReportNoConnection() {
    FOnline = FOnline && ConnectionOpen();
    if (FReplyState == ssCancelled) {
        return;  // cancelled already, for its own reason
    }
    FReplyState = ssCancelled;
    Stop(srUnreachable, NoConnectionText);
}

void TReceiveArticle::ConnectionClosed() {
    if (FReplyState == ssCancelled) {
        return;
    }
    FReplyState = ssCancelled;  // every wait ends: nothing more can come
    if (QuitRequested()) {
        return;
    }
    if (FGreeted) {
        Stop(srConnectionLost, ConnectionLostText);
    } else {
        Stop(srUnreachable, NoConnectionText);
    }
}

void TReceiveArticle::StoreFailed(const QString& reason) {
    if (FReplyState == ssCancelled) {
        return;
    }
    // Going on would skip this article for good, as later ones would advance the group's last
    // article number past it.
    FReplyState = ssCancelled;
    Stop(srStoreFailure,
         QStringLiteral("Parlowen could not store article %1 of the news group %2: %3. "
                        "The download has been stopped.")
             .arg(FCurrentArticle)
             .arg(FGroupName, reason));
}

void TReceiveArticle::ArticleRefused(const QByteArray& reply) {
    if (FReplyState == ssCancelled) {
        return;
    }
    // The server has the article but will not send it now (busy, a time-out of its own, a
    // sign-in asked for): skipped, it would be lost for good once a later article moved the
    // group's last article number past it.
    FReplyState = ssCancelled;
    Stop(srRefused, QStringLiteral("The news server would not send article %1 of the news group "
                                   "%2; it answered: %3. The download has been stopped.")
                        .arg(FCurrentArticle)
                        .arg(FGroupName, QString::fromUtf8(reply)));
}

// ---- Events ---------------------------------------------------------------------------------

void TReceiveArticle::HandleProtocolChanged(TProtocolState psProtocolState) {
    // Ready also means the connection has closed; only the greeting opens a session.
    if (psProtocolState == psReady && SessionOpen()) {
        FGreeted = true;
        MarkReply(ssConnecting);
    }
}

void TReceiveArticle::HandleBanner(const QString& sBanner) {
    if (sBanner.startsWith(u'2')) {
        return;
    }
    // The server greets but will not serve us (400, 502): every command would be refused, and
    // the run would end looking complete.
    if (FReplyState != ssCancelled) {
        Stop(srRefused, NoConnectionText + QStringLiteral(" The server answered: ") + sBanner);
    }
    FReplyState = ssCancelled;
    Quit();
}

void TReceiveArticle::HandleStateChanged(TState ssState) {
    switch (ssState) {
        case ssConnecting:
            FOnline = true;
            return;
        case ssDisconnected:
            FOnline = false;
            ForgetRequests();  // their replies can no longer come
            ConnectionClosed();
            return;
        case ssTimeOut:
            ReportNoConnection();
            return;
        default:
            return;
    }
}

void TReceiveArticle::HandleFilteredDataOutput(TDocOutput& DocOutput) {
    if (State() == ssTimeOut) {
        ReportNoConnection();
    }
    switch (DocOutput.CommandState) {
        case ssHead:
        case ssBody:
            HandleArticlePiece(DocOutput);
            return;
        case ssGroup:
            HandleGroup(DocOutput);
            return;
        case ssXover:
            MarkReply(ssXover);  // the filter has filled ArticleNumbers
            return;
        default:
            return;
    }
}

void TReceiveArticle::HandleGroup(const TDocOutput& DocOutput) {
    if (DocOutput.Stage != 0) {
        return;
    }
    QByteArray rest = TrimmedText(DocOutput.Text);
    const QByteArray code = TakeWord(rest);
    FGroupMissing = code == "411";
    bool counted = code == "211";
    int numbers[3] = {0, 0, 0};
    for (int& number : numbers) {
        bool ok = false;
        number = TakeWord(rest).toInt(&ok);
        counted = counted && ok && number >= 0;  // article numbers are never negative
    }
    if (!counted) {
        // Refused, or an answer that does not say which articles there are: nothing to fetch.
        if (!FGroupMissing) {
            FGroupRefusal = QString::fromUtf8(TrimmedText(DocOutput.Text));
        }
        FGroupName.clear();
        FGroupCount = FGroupFirst = FGroupLast = 0;
        MarkReply(ssGroup);
        return;
    }
    FGroupCount = numbers[0];
    FGroupFirst = numbers[1];
    FGroupLast = numbers[2];
    FGroupName = QString::fromUtf8(TrimmedText(rest));
    if (FReplyState != ssCancelled) {
        try {
            FGroupRec = TGroup();
            FQuery->SelectGroup(FGroupRec, FGroupName);
            // A group the store lacks has no number: its articles must not land in the group
            // selected before.
            FGroupNumber = FQuery->CurrentGroupNo != 0 ? FGroupRec.GroupNo : 0;
        } catch (const std::exception& e) {
            FGroupNumber = 0;
            StoreFailed(QString::fromUtf8(e.what()));
        }
    }
    MarkReply(ssGroup);
}

void TReceiveArticle::HandleArticlePiece(const TDocOutput& DocOutput) {
    if (FReceiving >= FRequested.size()) {
        return;  // asked for by no request still wanted
    }
    TRequested& article = FRequested[FReceiving];
    const bool head = DocOutput.CommandState == ssHead;
    switch (DocOutput.Stage) {
        case 0:
            if (head) {
                article.HeadReceived = DocOutput.Text.startsWith("221");
            } else {
                article.BodyReceived = DocOutput.Text.startsWith("222");
            }
            if (!(head ? article.HeadReceived : article.BodyReceived) &&
                article.Refusal.isEmpty() && !IsNoSuchArticle(DocOutput.Text)) {
                article.Refusal = DocOutput.Text.trimmed();
            }
            return;
        case 1:
            if (head && article.HeadReceived) {
                article.Head += DocOutput.Text;
            } else if (!head && article.BodyReceived) {
                article.Body += DocOutput.Text;
            }
            return;
        default:
            if (!head) {
                article.Complete = true;  // BODY's reply is the article's last
                ++FReceiving;
                // The first article is complete now, so no wait needs what is held back.
                FAheadBytes += article.Head.size() + article.Body.size();
                if (FAheadBytes >= FetchAheadBytes) {
                    HoldArticleReads(true);
                }
            }
            return;
    }
}

void TReceiveArticle::TakeArticle(TRequested& article) {
    if (!article.Refusal.isEmpty()) {
        ArticleRefused(article.Refusal);
        return;
    }
    // An article whose header did not come would be stored without any of its fields.
    if (!article.HeadReceived || !article.BodyReceived) {
        return;
    }
    // Both as the wire carried them, without their end lines: the header block keeps its last
    // line end, and so does the body.
    FHeaderBlock = std::move(article.Head);
    if (FHeaderBlock.endsWith("\r\n.\r\n") || FHeaderBlock == ".\r\n") {
        FHeaderBlock.chop(3);
    }
    FBodyText = std::move(article.Body);
    if (FBodyText.endsWith(".\r\n")) {
        FBodyText.chop(3);
    }
    ParseAndStore();
}

void TReceiveArticle::ParseAndStore() {
    static_cast<TArticleFields&>(FArticleRec) = TArticleFields();
    const QDateTime now = QDateTime::currentDateTime();
    FArticleRec.TimeCreate = now.toString(QStringLiteral("hh:mm:ss")).toLatin1();
    FArticleRec.DateCreate = now.toString(QStringLiteral("dd/MM/yyyy")).toLatin1();
    ParseHeaderFields(FHeaderBlock, FArticleRec);
    FArticleRec.HeaderBlock = FHeaderBlock;
    // An empty body is stored too: left out, the article would be fetched again on every run.
    FArticleRec.MessageText = FBodyText;
    if (FGroupNumber == 0) {
        StoreFailed(QStringLiteral("the news group is not in Parlowen's store"));
        return;
    }
    const QString lastDownload = QLocale::system().toString(now.date(), QLocale::ShortFormat) +
                                 u' ' + now.toString(QStringLiteral("hh:mm:ss"));
    try {
        // The article and the group's last article number, where the next run starts, in one
        // transaction: a run killed at any moment resumes with the next article.
        FLastArticleStored =
            FMaintenance->StoreDownloaded(FArticleRec, FGroupNumber, FCurrentArticle, lastDownload);
    } catch (const std::exception& e) {
        StoreFailed(QString::fromUtf8(e.what()));
    }
}
