#include "TaskIcon.h"

#include <QGuiApplication>

#include "Messages.h"

TTaskIcon::TTaskIcon(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TaskIcon"));
    hide();
}

TTaskIcon::~TTaskIcon() {
    if (FActive) {
        Shell_NotifyIcon(NIM_DELETE, IconData(FTaskIconID));
    }
}

TNotifyIconData TTaskIcon::IconData(uint32_t id) const {
    TNotifyIconData data;
    data.Wnd = const_cast<TTaskIcon*>(this);
    data.ID = id;
    data.Flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.CallbackMessage = WM_TASKICONNOTIFY;
    data.Icon = FIcon;
    data.Tip = FToolTip;
    return data;
}

void TTaskIcon::SetActive(bool value) {
    if (value == FActive) {
        return;
    }
    if (Shell_NotifyIcon(value ? NIM_ADD : NIM_DELETE, IconData(FTaskIconID))) {
        FActive = value;
    }
}

void TTaskIcon::SetIcon(const QIcon& icon) {
    FIcon = icon;
    if (FActive) {
        Shell_NotifyIcon(NIM_MODIFY, IconData(FTaskIconID));
    }
}

void TTaskIcon::SetToolTip(const QString& text) {
    QString tip = text.left(MaxToolTip);
    // Never keep half of a character that takes two code units.
    if (tip.size() == MaxToolTip && tip.back().isHighSurrogate()) {
        tip.chop(1);
    }
    if (tip == FToolTip) {
        return;
    }
    FToolTip = tip;
    if (FActive) {
        Shell_NotifyIcon(NIM_MODIFY, IconData(FTaskIconID));
    }
}

void TTaskIcon::SetTaskIconID(uint32_t id) {
    if (id == FTaskIconID) {
        return;
    }
    if (FActive) {
        // The shell knows an icon by its identifier, so a new one means a new icon.
        Shell_NotifyIcon(NIM_DELETE, IconData(FTaskIconID));
        FActive = Shell_NotifyIcon(NIM_ADD, IconData(id));
    }
    FTaskIconID = id;
}

bool TTaskIcon::event(QEvent* event) {
    if (event->type() != MessageType(WM_TASKICONNOTIFY)) {
        return QWidget::event(event);
    }
    const auto* notify = dynamic_cast<const TNotifyIconEvent*>(event);
    if (notify == nullptr || notify->ID != FTaskIconID) {
        return true;
    }
    switch (notify->MouseMessage) {
        case WM_LBUTTONUP:
            if (OnClick) {
                OnClick(this);
            }
            break;
        case WM_LBUTTONDBLCLK:
            if (OnDblClick) {
                OnDblClick(this);
            }
            break;
        case WM_RBUTTONUP:
            if (OnRightClick) {
                OnRightClick(this, Qt::RightButton, QGuiApplication::keyboardModifiers(),
                             notify->Cursor.x(), notify->Cursor.y());
            }
            break;
        default:
            break;
    }
    return true;
}
