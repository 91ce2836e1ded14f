// The program's icon in the desktop's tray. A hidden control: the shell reports mouse actions
// over the icon to it, and it passes them on as events.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "NotifyIcon.h"

class TTaskIcon : public QWidget {
public:
    static constexpr int MaxToolTip = 64;

    explicit TTaskIcon(QWidget* parent = nullptr);
    ~TTaskIcon() override;

    // Whether the icon is in the tray; changes only when the shell did as asked.
    bool Active() const { return FActive; }
    void SetActive(bool value);

    QIcon Icon() const { return FIcon; }
    void SetIcon(const QIcon& icon);

    // Longer text is cut to MaxToolTip characters.
    QString ToolTip() const { return FToolTip; }
    void SetToolTip(const QString& text);

    uint32_t TaskIconID() const { return FTaskIconID; }
    void SetTaskIconID(uint32_t id);

    // Left button released over the icon.
    std::function<void(TTaskIcon* sender)> OnClick;
    // Left button double click.
    std::function<void(TTaskIcon* sender)> OnDblClick;
    // Right button released; x and y are the cursor's screen position at that moment.
    std::function<void(TTaskIcon* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                       int x, int y)>
        OnRightClick;

protected:
    bool event(QEvent* event) override;

private:
    TNotifyIconData IconData(uint32_t id) const;

    bool FActive = false;
    QIcon FIcon;
    QString FToolTip;
    uint32_t FTaskIconID = 1;
};
