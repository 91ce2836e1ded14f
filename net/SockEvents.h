// The messages of a component's event queue (besides lookup completions, AsyncLookup.h).
#pragma once

#include <QEvent>
#include <cstdint>

#include "Sockets.h"

template <int Tag>
QEvent::Type SockEventKind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
}

// A socket of the component became ready.
class TNotifyEvent : public QEvent {
public:
    TNotifyEvent(uint64_t generation, TNotifyKind kind)
        : QEvent(Kind()), Generation(generation), NotifyKind(kind) {}
    static QEvent::Type Kind() { return SockEventKind<0>(); }
    const uint64_t Generation;
    const TNotifyKind NotifyKind;
};

// A closed socket may be freed now that the handler that closed it has returned.
class TReleaseEvent : public QEvent {
public:
    TReleaseEvent(TSocketBase* socket, uint64_t generation)
        : QEvent(Kind()), Socket(socket), Generation(generation) {}
    static QEvent::Type Kind() { return SockEventKind<1>(); }
    TSocketBase* const Socket;  // compared, never followed: it may be gone already
    const uint64_t Generation;
};

// Go on with the deferred notifications of this thread.
class TContinueEvent : public QEvent {
public:
    TContinueEvent() : QEvent(Kind()) {}
    static QEvent::Type Kind() { return SockEventKind<2>(); }
};

// The component's operation time-out ran out.
class TTimeOutEvent : public QEvent {
public:
    explicit TTimeOutEvent(uint64_t serial) : QEvent(Kind()), Serial(serial) {}
    static QEvent::Type Kind() { return SockEventKind<3>(); }
    const uint64_t Serial;
};
