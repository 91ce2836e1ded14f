// A desktop tray for tests, installed for the object's lifetime: it keeps the icons it is given,
// refuses as the desktop's would (no tray, an icon added twice, one that is not there), and
// reports mouse actions the way the desktop's does, as posted callback messages.
#pragma once

#include <QPoint>
#include <map>
#include <utility>
#include <vector>

#include "NotifyIcon.h"

class TScriptedTray {
public:
    explicit TScriptedTray(bool available = true);
    ~TScriptedTray();
    TScriptedTray(const TScriptedTray&) = delete;
    TScriptedTray& operator=(const TScriptedTray&) = delete;

    // Whether the desktop has a tray at all.
    bool Available;

    struct TCall {
        TNotifyIconMessage Message;
        TNotifyIconData Data;
    };
    std::vector<TCall> Calls;
    // The icons in the tray, by owner and identifier.
    std::map<std::pair<QObject*, uint32_t>, TNotifyIconData> Icons;

    // The mouse does something over every icon in the tray, with the cursor at the point.
    void Mouse(uint32_t mouseMessage, QPoint cursor = {});

private:
    bool Handle(TNotifyIconMessage message, const TNotifyIconData& data);

    TNotifyIconHandler FPrevious;
};
