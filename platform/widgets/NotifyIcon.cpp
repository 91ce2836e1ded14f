#include "NotifyIcon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QVariant>
#include <mutex>

namespace {

const char* const CallbackProperty = "NotifyIconCallback";

QString IconName(uint32_t id) {
    return QStringLiteral("NotifyIcon%1").arg(id);
}

uint32_t MouseMessageOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            return WM_LBUTTONUP;
        case QSystemTrayIcon::DoubleClick:
            return WM_LBUTTONDBLCLK;
        case QSystemTrayIcon::Context:
            return WM_RBUTTONUP;
        case QSystemTrayIcon::MiddleClick:
            return WM_MBUTTONUP;
        case QSystemTrayIcon::Unknown:
            break;
    }
    return 0;
}

void Apply(QSystemTrayIcon& icon, const TNotifyIconData& data) {
    if ((data.Flags & NIF_MESSAGE) != 0) {
        icon.setProperty(CallbackProperty, data.CallbackMessage);
    }
    if ((data.Flags & NIF_ICON) != 0) {
        icon.setIcon(data.Icon);
    }
    if ((data.Flags & NIF_TIP) != 0) {
        icon.setToolTip(data.Tip);
    }
}

// The icon lives as a child of the window that added it, so it never outlives that window.
bool DesktopShell(TNotifyIconMessage message, const TNotifyIconData& data) {
    if (data.Wnd == nullptr) {
        return false;
    }
    auto* icon =
        data.Wnd->findChild<QSystemTrayIcon*>(IconName(data.ID), Qt::FindDirectChildrenOnly);
    switch (message) {
        case NIM_ADD: {
            if (icon != nullptr || !QSystemTrayIcon::isSystemTrayAvailable()) {
                return false;
            }
            icon = new QSystemTrayIcon(data.Wnd);
            icon->setObjectName(IconName(data.ID));
            icon->setProperty(CallbackProperty, 0);
            Apply(*icon, data);
            const QPointer<QObject> wnd = data.Wnd;
            const uint32_t id = data.ID;
            QObject::connect(icon, &QSystemTrayIcon::activated, icon,
                             [wnd, id, icon](QSystemTrayIcon::ActivationReason reason) {
                                 const int callback = icon->property(CallbackProperty).toInt();
                                 const uint32_t mouse = MouseMessageOf(reason);
                                 if (wnd && callback != 0 && mouse != 0) {
                                     QCoreApplication::postEvent(
                                         wnd,
                                         new TNotifyIconEvent(callback, id, mouse, QCursor::pos()));
                                 }
                             });
            icon->show();
            return true;
        }
        case NIM_MODIFY:
            if (icon == nullptr) {
                return false;
            }
            Apply(*icon, data);
            return true;
        case NIM_DELETE:
            if (icon == nullptr) {
                return false;
            }
            delete icon;
            return true;
    }
    return false;
}

std::mutex HandlerLock;

TNotifyIconHandler& CurrentHandler() {
    static TNotifyIconHandler handler = DesktopShell;
    return handler;
}

}  // namespace

bool Shell_NotifyIcon(TNotifyIconMessage message, const TNotifyIconData& data) {
    TNotifyIconHandler handler;
    {
        std::lock_guard lock(HandlerLock);
        handler = CurrentHandler();
    }
    return handler(message, data);
}

TNotifyIconHandler SetNotifyIconHandler(TNotifyIconHandler handler) {
    std::lock_guard lock(HandlerLock);
    TNotifyIconHandler previous = std::move(CurrentHandler());
    CurrentHandler() = handler ? std::move(handler) : TNotifyIconHandler(DesktopShell);
    return previous;
}
