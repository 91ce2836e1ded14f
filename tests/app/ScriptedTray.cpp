#include "ScriptedTray.h"

#include <QCoreApplication>

TScriptedTray::TScriptedTray(bool available) : Available(available) {
    FPrevious =
        SetNotifyIconHandler([this](TNotifyIconMessage message, const TNotifyIconData& data) {
            return Handle(message, data);
        });
}

TScriptedTray::~TScriptedTray() {
    SetNotifyIconHandler(std::move(FPrevious));
}

bool TScriptedTray::Handle(TNotifyIconMessage message, const TNotifyIconData& data) {
    Calls.push_back({message, data});
    const auto key = std::make_pair(data.Wnd, data.ID);
    const auto found = Icons.find(key);
    switch (message) {
        case NIM_ADD:
            if (!Available || found != Icons.end()) {
                return false;
            }
            Icons[key] = data;
            return true;
        case NIM_MODIFY:
            if (found == Icons.end()) {
                return false;
            }
            if ((data.Flags & NIF_MESSAGE) != 0) {
                found->second.CallbackMessage = data.CallbackMessage;
            }
            if ((data.Flags & NIF_ICON) != 0) {
                found->second.Icon = data.Icon;
            }
            if ((data.Flags & NIF_TIP) != 0) {
                found->second.Tip = data.Tip;
            }
            return true;
        case NIM_DELETE:
            if (found == Icons.end()) {
                return false;
            }
            Icons.erase(found);
            return true;
    }
    return false;
}

void TScriptedTray::Mouse(uint32_t mouseMessage, QPoint cursor) {
    for (const auto& [key, data] : Icons) {
        QCoreApplication::postEvent(
            data.Wnd, new TNotifyIconEvent(data.CallbackMessage, data.ID, mouseMessage, cursor));
    }
}
