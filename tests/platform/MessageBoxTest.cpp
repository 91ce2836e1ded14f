#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "ScriptedMessageBoxes.h"
#include "WidgetMessageBox.h"

TEST(MessageBox, WithoutADialogQuestionsAreAnsweredNoAndOthersOK) {
    EXPECT_EQ(ShowMessageBox(TMessageKind::mkQuestion, QStringLiteral("Confirm"),
                             QStringLiteral("Delete all?")),
              TMessageAnswer::maNo);
    EXPECT_EQ(ShowMessageBox(TMessageKind::mkError, QStringLiteral("Error"), QStringLiteral("x")),
              TMessageAnswer::maOK);
}

TEST(MessageBox, AScriptedAnswererRecordsBoxesAndIsRemovedAfterwards) {
    {
        TScriptedMessageBoxes boxes({TMessageAnswer::maYes});
        EXPECT_EQ(ShowMessageBox(TMessageKind::mkQuestion, QStringLiteral("Purge"),
                                 QStringLiteral("Are you sure?")),
                  TMessageAnswer::maYes);
        EXPECT_EQ(ShowMessageBox(TMessageKind::mkQuestion, QStringLiteral("Purge"),
                                 QStringLiteral("Really?")),
                  TMessageAnswer::maNo);
        ASSERT_EQ(boxes.Shown().size(), 2u);
        EXPECT_EQ(boxes.Shown()[0].Kind, TMessageKind::mkQuestion);
        EXPECT_EQ(boxes.Shown()[0].Caption, QStringLiteral("Purge"));
        EXPECT_EQ(boxes.Shown()[1].Text, QStringLiteral("Really?"));
    }
    EXPECT_EQ(ShowMessageBox(TMessageKind::mkQuestion, QString(), QString()), TMessageAnswer::maNo);
}

// The real dialog, clicked on the offscreen platform.
TEST(MessageBox, TheWidgetDialogShowsCaptionTextAndReturnsTheClickedAnswer) {
    QString seenTitle, seenText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seenTitle = box->windowTitle();
        seenText = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(ShowWidgetMessageBox(TMessageKind::mkQuestion, QStringLiteral("Purge Articles"),
                                   QStringLiteral("Are you sure?")),
              TMessageAnswer::maYes);
    EXPECT_EQ(seenTitle, QStringLiteral("Purge Articles"));
    EXPECT_EQ(seenText, QStringLiteral("Are you sure?"));
}
