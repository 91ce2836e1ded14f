// The tray icon control over a scripted tray, and over the desktop's own where there is none.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "Messages.h"
#include "ScriptedTray.h"
#include "TaskIcon.h"

namespace {

// The scripted tray keys each icon by the pair of the control's address and its current
// TaskIconID. The result is null when no icon is stored under that pair. The const_cast is needed
// only because the key holds a non-const pointer.
const TNotifyIconData* InTray(const TScriptedTray& tray, const TTaskIcon& icon) {
    const auto found = tray.Icons.find({const_cast<TTaskIcon*>(&icon), icon.TaskIconID()});
    return found == tray.Icons.end() ? nullptr : &found->second;
}

}  // namespace

// The limit counts UTF-16 code units. A cut that would split the two-unit character drops it
// whole: 63 'z' plus the character is 65 units, so only the 63 'z' remain. 62 'z' plus the
// character is exactly 64 units, so it is kept and only the '!' is cut. The tip is checked on the
// control and, after activation, in the tray.
TEST(TaskIcon, ALongToolTipIsCutToSixtyFourCharacters) {
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");  // two code units
    struct TCase {
        QString Text;
        QString Shown;
    };
    const TCase cases[] = {
        {QString(70, u'x'), QString(64, u'x')},
        {QString(64, u'y'), QString(64, u'y')},
        {QStringLiteral("Parlowen"), QStringLiteral("Parlowen")},
        // Cutting at 64 would keep half of the character.
        {QString(63, u'z') + face, QString(63, u'z')},
        {QString(62, u'z') + face + u'!', QString(62, u'z') + face},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        TScriptedTray tray;
        TTaskIcon icon;
        icon.SetToolTip(c.Text);
        EXPECT_EQ(icon.ToolTip(), c.Shown);
        icon.SetActive(true);
        ASSERT_NE(InTray(tray, icon), nullptr);
        EXPECT_EQ(InTray(tray, icon)->Tip, c.Shown);
    }
}

TEST(TaskIcon, ActiveChangesOnlyWhenTheTrayDoesAsAsked) {
    {
        // A scripted tray built with false refuses the icon, so Active must stay false after the
        // request.
        TScriptedTray tray(false);
        TTaskIcon icon;
        icon.SetActive(true);
        EXPECT_FALSE(icon.Active());
    }
    {
        TScriptedTray tray;
        TTaskIcon icon;
        icon.SetActive(true);
        EXPECT_TRUE(icon.Active());
        const TNotifyIconData* data = InTray(tray, icon);
        ASSERT_NE(data, nullptr);
        // The control must add its icon with flags 7 and with WM_USER as the message the tray
        // sends back.
        EXPECT_EQ(data->Flags, 7u);
        EXPECT_EQ(data->CallbackMessage, WM_USER);
        // The tray loses the icon behind the control's back; removing it is refused.
        tray.Icons.clear();
        // The tray no longer holds the icon, so removal fails and Active stays true. The control's
        // state follows the tray's answer, not the request.
        icon.SetActive(false);
        EXPECT_TRUE(icon.Active());
    }
    {
        // The offscreen desktop has no tray: the desktop's own shell refuses the icon.
        TTaskIcon icon;
        icon.SetActive(true);
        EXPECT_FALSE(icon.Active());
    }
}

// Each change made while active must reach the icon already in the tray, and the cache key shows
// it is the same QIcon. After the ID changes to 9, the tray must hold exactly one icon, under the
// new ID and with the old tip. Leaving the inner block destroys the control, which must take its
// icon out of the tray.
TEST(TaskIcon, ChangesWhileActiveReachTheTrayAndLeavingRemovesTheIcon) {
    TScriptedTray tray;
    QIcon picture(QPixmap(16, 16));
    {
        TTaskIcon icon;
        icon.SetActive(true);
        icon.SetToolTip(QStringLiteral("new tip"));
        icon.SetIcon(picture);
        EXPECT_EQ(InTray(tray, icon)->Tip, QStringLiteral("new tip"));
        EXPECT_EQ(InTray(tray, icon)->Icon.cacheKey(), picture.cacheKey());

        icon.SetTaskIconID(9);
        EXPECT_TRUE(icon.Active());
        ASSERT_EQ(tray.Icons.size(), 1u);
        EXPECT_EQ(tray.Icons.begin()->first.second, 9u);
        EXPECT_EQ(tray.Icons.begin()->second.Tip, QStringLiteral("new tip"));
    }
    EXPECT_TRUE(tray.Icons.empty());
}

// Left-button-up must become OnClick, a left double click OnDblClick, and right-button-up
// OnRightClick with the right button and the point 300,200. A middle-button-up and the event
// posted for another icon raise nothing, so exactly three entries are expected.
TEST(TaskIcon, MouseActionsOverTheIconBecomeItsEvents) {
    TScriptedTray tray;
    TTaskIcon icon;
    icon.SetActive(true);
    QStringList seen;
    icon.OnClick = [&seen](TTaskIcon*) { seen << QStringLiteral("click"); };
    icon.OnDblClick = [&seen](TTaskIcon*) { seen << QStringLiteral("double"); };
    icon.OnRightClick = [&seen](TTaskIcon*, Qt::MouseButton button, Qt::KeyboardModifiers, int x,
                                int y) {
        seen << QStringLiteral("right %1 %2,%3").arg(button == Qt::RightButton).arg(x).arg(y);
    };
    tray.Mouse(WM_LBUTTONUP);
    tray.Mouse(WM_LBUTTONDBLCLK);
    tray.Mouse(WM_RBUTTONUP, QPoint(300, 200));
    tray.Mouse(WM_MBUTTONUP);
    // Another icon's message is not this one's.
    QCoreApplication::postEvent(&icon, new TNotifyIconEvent(WM_USER, 77, WM_LBUTTONUP, {}));
    // The event posted above is delivered only here, before the list is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, QStringList({QStringLiteral("click"), QStringLiteral("double"),
                                 QStringLiteral("right 1 300,200")}));
}
