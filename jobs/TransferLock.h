// One transfer job at a time per program home: a download or an upload holds this lock while it
// runs, whether it was started from a window, the command line or the schedule, and in whichever
// process. A lock left by a process that died is taken over.
#pragma once

#include <QLockFile>
#include <QString>

class TTransferLock {
public:
    TTransferLock();

    // True when this object now holds the lock; false when another job holds it.
    bool TryLock();
    // Who holds it, for the message that says so.
    QString Holder() const;
    // What to tell the user when TryLock failed.
    QString BusyText() const;

private:
    QLockFile FFile;
};
