#include "DownloadJob.h"

#include <QCoreApplication>
#include <QDate>
#include <limits>

#include "CleanupActions.h"
#include "Config.h"
#include "DialUpCheck.h"
#include "Fat.h"
#include "FilterSettings.h"
#include "MaintenanceServer.h"
#include "ProgramDialled.h"
#include "QueryServer.h"
#include "RasDial.h"
#include "Sqlite.h"
#include "TransferLock.h"
#include "UpstreamSession.h"

int TDownloadResult::Stored() const {
    int stored = 0;
    for (const TGroupResult& group : Groups) {
        stored += group.Stored;
    }
    return stored;
}

TGroupSource SubscribedGroupsOf(TFat& groupList) {
    return {[&groupList] { return groupList.BuildSubscribed(); },
            [&groupList](int row) { return groupList.SubscribedName(row); }};
}

TDownloadJob::TDownloadJob(QObject* owner)
    : QObject(owner),
      FReceiver(std::make_unique<TReceiveArticle>()),
      FOptions(TOptionsData::Zero()) {}

TDownloadJob::~TDownloadJob() = default;

void TDownloadJob::PumpMessages() {
    QCoreApplication::processEvents();
}

void TDownloadJob::SetStatus(const QString& text) {
    emit StatusChanged(text);
    PumpMessages();
}

void TDownloadJob::Cancel() {
    if (FRun.Cancel()) {
        FReceiver->Cancel();  // ends whatever wait the receiver is in
    }
}

void TDownloadJob::Stop(TRunEnd end, const QString& text) {
    // A cancelled download says so itself, as a stop of its own.
    FRun.Stop(FResult, *FReceiver, end, text, true);
}

void TDownloadJob::StopFromReceiver() {
    if (FRun.Cancelled) {
        Stop(reCancelled, {});
        return;
    }
    static constexpr TRunEnd ends[] = {
        /* srNone */ reConnectionLost,           /* srCancelled */ reCancelled,
        /* srUnreachable */ reUnreachable,       /* srSilent */ reSilent,
        /* srConnectionLost */ reConnectionLost, /* srRefused */ reRefused,
        /* srStoreFailure */ reStoreFailure,
    };
    const TStopReason reason = FReceiver->StopReason();
    Stop(reason < std::size(ends) ? ends[reason] : reConnectionLost, FReceiver->StopText());
}

void TDownloadJob::Run() {
    if (!FRun.Begin()) {
        return;  // one run at a time, also when an observer asks again from inside it
    }
    FResult = TDownloadResult();
    // The receiver opens its store connections during the run.
    const TSqliteDatabase::TUnmappedScope unmapped;
    RunWithTransferLock([this] { RunLocked(); },
                        [this](TRunEnd end, const QString& text) { Stop(end, text); },
                        QStringLiteral("Parlowen could not use its article store: "));
    FReceiver->Quit();
    FRun.Finish(FResult);
    emit Finished();
}

void TDownloadJob::RunLocked() {
    TNNTPConfig().ReadOptions(FOptions);
    if (!ConnectionCheck()) {
        return;
    }
    const QString host = FieldText(FOptions.HostAddress);
    const QString port = FieldText(FOptions.HostPort);
    SetStatus(QStringLiteral("Connecting to ") + host);
    PrepareUpstreamClient(*FReceiver, FOptions);
    FReceiver->OpenServer(host, port);
    bool going = FReceiver->ReplyState() != ssCancelled;
    if (going) {
        const int groups = GroupSource.Count ? GroupSource.Count() : 0;
        emit GroupProgress(0, groups - 1);
        PumpMessages();
        LoadFilter(*FReceiver, FOptions);
        // Counted once more here, not per group: counting rebuilds the subscribed view.
        const int count = GroupSource.Count ? GroupSource.Count() : 0;
        for (int i = 0; going && !FRun.Cancelled && i < count; ++i) {
            going = DownloadGroup(i, groups);
        }
    }
    if (!going && !FRun.Cancelled) {
        // Stopped by the server, the network or the store: the status stays as it was.
        StopFromReceiver();
        return;
    }
    // A cancelled run is over as much as a complete one.
    SetStatus(QStringLiteral("Completed"));
    if (FRun.Cancelled) {
        Stop(reCancelled, {});
    }
    FReceiver->Quit();
    HangUpIfDialled();
    if (!FRun.Cancelled) {
        DeleteOldArticles();
    }
}

void TDownloadJob::DeleteOldArticles() {
    try {
        FResult.KeepDays = TNNTPConfig().ReadKeepArticleDays();
        if (FResult.KeepDays > 0) {
            SetStatus(QStringLiteral("Deleting old articles..."));
            FResult.Expired = ::DeleteOldArticles(FResult.KeepDays);
            SetStatus(QStringLiteral("Completed"));
        }
    } catch (const std::exception& e) {
        // The new articles are stored; the old ones stay for the next run to delete.
        Stop(reStoreFailure, QStringLiteral("Parlowen could not delete the old articles: %1")
                                 .arg(QString::fromUtf8(e.what())));
    }
}

bool TDownloadJob::DownloadGroup(int index, int groups) {
    const QString name = GroupSource.Name(index);
    FResult.Groups.emplace_back().Name = name;
    TGroupResult& outcome = FResult.Groups.back();
    emit GroupStarted(index + 1, name);
    emit ArticleProgress(0, FArticleMaximum);
    emit GroupProgress(index, groups - 1);
    PumpMessages();
    SetStatus(QStringLiteral("Searching for new articles..."));

    const int firstNew = FirstNewArticle(name);
    FReceiver->OpenGroup(name);
    if (FReceiver->ReplyState() == ssCancelled) {
        return false;
    }
    if (FReceiver->GroupMissing()) {
        // Skipped, and said, so that the user learns why the group stays empty.
        outcome.Missing = true;
        SetStatus(QStringLiteral("The news server does not carry %1; skipped").arg(name));
        emit GroupDone(outcome);
        return true;
    }
    if (!FReceiver->GroupRefusal().isEmpty()) {
        // Not taken for an empty group: the user learns that this one was not looked at.
        outcome.Refused = FReceiver->GroupRefusal();
        SetStatus(QStringLiteral("The news server did not open %1 (%2); skipped")
                      .arg(name, outcome.Refused));
        emit GroupDone(outcome);
        return true;
    }
    SetStatus(FOptions.FilterEnabled ? QStringLiteral("Filtering Articles...")
                                     : QStringLiteral("Reading Article Headers..."));
    const int last = FReceiver->GroupLast();
    int first = firstNew != 0 ? firstNew : FReceiver->GroupFirst();
    if (FOptions.ArticleLimit != 0 && last - first > FOptions.ArticleLimit) {
        first = last - FOptions.ArticleLimit;
    }
    FReceiver->ArticleNumbers().clear();
    if (last != 0 && first <= last) {
        FReceiver->ReadOverview(QStringLiteral("%1-%2").arg(first).arg(last));
    }
    if (FReceiver->ReplyState() == ssCancelled) {
        return false;
    }

    const std::vector<int> numbers = FReceiver->ArticleNumbers();
    const int count = static_cast<int>(numbers.size());
    outcome.Offered = count;
    emit ArticlesFound(count);
    FArticleMaximum = count;
    for (int j = 0; j < count; ++j) {
        emit StatusChanged(QStringLiteral("Fetching article %1 of %2").arg(j + 1).arg(count));
        PumpMessages();
        emit ArticleProgress(j, count);
        PumpMessages();
        if (FRun.Cancelled) {
            emit GroupDone(outcome);
            return true;
        }
        FReceiver->FetchArticle(numbers[j]);
        if (FReceiver->LastArticleStored()) {
            ++outcome.Stored;
        }
        if (FReceiver->ReplyState() == ssCancelled) {
            emit GroupDone(outcome);
            return false;
        }
        PumpMessages();
    }
    FArticleMaximum = count - 1;  // the bar shows full
    emit ArticleProgress(std::max(count - 1, 0), FArticleMaximum);
    emit GroupDone(outcome);
    PumpMessages();
    return true;
}

int TDownloadJob::FirstNewArticle(const QString& group) {
    TGroup record;
    if (TQueryServer().FindGroup(record, group)) {
        if (record.LastArticle == std::numeric_limits<decltype(record.LastArticle)>::max()) {
            return record.LastArticle;  // nothing can come after it; asked again, it is known
        }
        return record.LastArticle != 0 ? record.LastArticle + 1 : 0;
    }
    // A subscribed group always has a place in the store for its articles.
    TMaintenanceServer().AddNewsGroup({group,
                                       QDate::currentDate().toString(QStringLiteral("yyMMdd")),
                                       QString(), QString(), QStringLiteral("y")});
    return 0;
}

bool TDownloadJob::ConnectionCheck() {
    std::function<bool()> dialog;
    if (DialUp) {
        dialog = [this] { return DialUp(ScheduledStart); };
    }
    const TDialUpOutcome outcome =
        EnsureDialUp(FOptions, RasDial, FOwnRasDial, dialog, [this] { return FRun.Cancelled; });
    if (FOptions.ConnectionType == ctDialUp && (outcome.Dialled || !outcome.Up)) {
        ProgramDialled = outcome.Dialled;  // a cancelled dial leaves nothing of ours up
    }
    if (!outcome.Up && !FRun.Cancelled) {  // a cancelled run says so itself
        Stop(reNotConnected, outcome.Error);
    }
    return outcome.Up;
}

void TDownloadJob::HangUpIfDialled() {
    if (!ProgramDialled || !ScheduledStart || RasDial == nullptr || !RasDial->IsConnected()) {
        return;
    }
    if (HangUp) {
        HangUp();
    } else {
        RasDial->SetRasEntryName(FieldText(FOptions.RasEntry));
        RasDial->HangUpEntry();
    }
    ProgramDialled = false;
}
