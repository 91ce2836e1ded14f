// A later start's claim, made from another thread while this one runs the event loop that the
// running start answers from, as a second process would.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <future>
#include <ostream>

#include "SingleInstance.h"

inline TSingleInstance::TClaim ClaimAlongside(const QString& directory, const QString& name,
                                              int answerTimeoutMs = 5000) {
    auto later = std::async(std::launch::async, [directory, name, answerTimeoutMs] {
        TSingleInstance instance(directory, name);
        return instance.Claim(answerTimeoutMs);
    });
    const QDeadlineTimer deadline(answerTimeoutMs + 5000);
    while (later.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
           !deadline.hasExpired()) {
        QCoreApplication::processEvents();
    }
    return later.get();
}

inline void PrintTo(TSingleInstance::TClaim claim, std::ostream* os) {
    static const char* const names[] = {"icFirst", "icHandedOver", "icNoAnswer", "icUnavailable"};
    *os << names[static_cast<int>(claim)];
}
