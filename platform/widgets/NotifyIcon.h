// The shell's notification area: icons added, changed and removed by a window, which is told of
// mouse actions over its icon by a posted message of its choosing. Backed by QSystemTrayIcon;
// tests install a scripted shell.
#pragma once

#include <QEvent>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>

enum TNotifyIconMessage : uint32_t { NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2 };

// Which members of the record an add or a change carries.
enum : uint32_t { NIF_MESSAGE = 1, NIF_ICON = 2, NIF_TIP = 4 };

// The mouse actions reported through the callback message.
enum : uint32_t {
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONUP = 0x0208,
};

struct TNotifyIconData {
    QObject* Wnd = nullptr;  // receives the callback message; owns the shell's icon
    uint32_t ID = 0;         // the icon among those of Wnd
    uint32_t Flags = 0;
    int CallbackMessage = 0;  // an event type, posted to Wnd as a TNotifyIconEvent
    QIcon Icon;
    QString Tip;
};

// The callback message: which icon, what the mouse did, and where the cursor was at that moment.
class TNotifyIconEvent : public QEvent {
public:
    TNotifyIconEvent(int callbackMessage, uint32_t id, uint32_t mouseMessage, QPoint cursor)
        : QEvent(static_cast<QEvent::Type>(callbackMessage)),
          ID(id),
          MouseMessage(mouseMessage),
          Cursor(cursor) {}

    const uint32_t ID;
    const uint32_t MouseMessage;
    const QPoint Cursor;
};

// True when the shell did what was asked. Adding fails where the desktop has no tray, or when
// the icon is already there; changing or removing fails for an icon that is not there.
bool Shell_NotifyIcon(TNotifyIconMessage message, const TNotifyIconData& data);

using TNotifyIconHandler =
    std::function<bool(TNotifyIconMessage message, const TNotifyIconData& data)>;

// Replaces the shell and returns the one it replaced; an empty handler restores the desktop's.
TNotifyIconHandler SetNotifyIconHandler(TNotifyIconHandler handler);
