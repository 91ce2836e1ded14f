// SIGINT and SIGTERM turned into a call from the event loop, and handed back afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "TerminationSignals.h"

TEST(TerminationSignals, ASignalRunsTheHandlerFromTheEventLoopAndTheOldHandlingReturns) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        struct sigaction before {};
        ::sigaction(signal, nullptr, &before);
        int calls = 0;
        {
            const TTerminationSignals termination([&calls] { ++calls; });
            EXPECT_FALSE(TTerminationSignals::Raised());
            ASSERT_EQ(::raise(signal), 0);  // would end the test without the object
            EXPECT_TRUE(TTerminationSignals::Raised());
            EXPECT_EQ(calls, 0);  // only from the event loop, never inside the signal handler
            const QDeadlineTimer deadline(5000);
            while (calls == 0 && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            EXPECT_EQ(calls, 1);
        }
        struct sigaction after {};
        ::sigaction(signal, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler);
    }
}
