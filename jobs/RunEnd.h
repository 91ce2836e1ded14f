// How a transfer job's run ended: the download and the group list loads share these, so the
// windows and the verbs tell their ends the same way.
#pragma once

#include <QString>
#include <cstdint>

enum TRunEnd : uint8_t {
    reCompleted,       // the job did all it was asked to (refused groups of a download skipped)
    reCancelled,       // the user cancelled; what arrived until then is stored
    reNotConnected,    // the dial-up connection did not come up, or its dialog was cancelled
    reUnreachable,     // the upstream server could not be reached
    reSilent,          // the upstream server stopped answering
    reConnectionLost,  // the upstream server or the network closed the connection
    reRefused,         // the upstream server would not serve us, or refused the job's command
    reStoreFailure,    // the store or the group list could not be read or written
    reBusy,            // another transfer of this home was running
    reNoGroupList,     // new groups were asked for before any group list was loaded
};

// What every job's result says of how its run ended.
struct TRunOutcome {
    TRunEnd End = reCompleted;
    QString Text;  // what to tell the user when the run did not complete; empty otherwise
    // The upstream certificate that was refused, for the user to trust; empty otherwise.
    QString UntrustedCertificate;
    bool Succeeded() const { return End == reCompleted; }
};
