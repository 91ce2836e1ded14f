#include "TransferLock.h"

#include "ProgramHome.h"

TTransferLock::TTransferLock() : FFile(ProgramHome() + QStringLiteral("Transfer.lock")) {
    FFile.setStaleLockTime(0);  // a live holder keeps it however long the job runs
}

bool TTransferLock::TryLock() {
    return FFile.isLocked() || FFile.tryLock(0);
}

QString TTransferLock::Holder() const {
    qint64 pid = 0;
    QString host;
    QString application;
    if (FFile.getLockInfo(&pid, &host, &application)) {
        return QStringLiteral("process %1").arg(pid);
    }
    return QStringLiteral("another process");
}

QString TTransferLock::BusyText() const {
    return QStringLiteral(
               "Another transfer (a download, an upload or a group list load) of this "
               "Parlowen home is running (%1); try again when it has finished.")
        .arg(Holder());
}
