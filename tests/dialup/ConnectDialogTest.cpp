// The connect dialog on the offscreen platform, dialling a scripted NetworkManager.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "Config.h"
#include "Connect.h"
#include "DialUpFixture.h"
#include "EventWait.h"
#include "ProgramDialled.h"
#include "ProgramHome.h"
#include "ScriptedMessageBoxes.h"

namespace {

class ConnectDialogTest : public DialUpFixture {
protected:
    void SetUp() override { ProgramDialled = false; }

    static void StoreOptions(const QString& rasEntry, int dialRetries) {
        TOptionsData options = TOptionsData::Zero();
        TNNTPConfig config;
        config.ReadOptions(options);
        options.ConnectionType = ctDialUp;
        AssignField(options.RasEntry, TOptionsData::MaxRasEntry, rasEntry);
        options.DialRetries = dialRetries;
        config.WriteOptions(options);
    }
    static QString StoredRasEntry() {
        TOptionsData options = TOptionsData::Zero();
        TNNTPConfig().ReadOptions(options);
        return FieldText(options.RasEntry);
    }
    // Shows the dialog the way the jobs do, modally, and waits for it to be filled in.
    static void Open(TfrmConnect& form) {
        form.open();
        ASSERT_TRUE(WaitUntil([&] { return form.cboProfile->count() > 0; }));
    }
    static bool Closed(const TfrmConnect& form) { return !form.isVisible(); }

    TScriptedMessageBoxes Boxes;
};

TEST_F(ConnectDialogTest, AutoConnectDialsWithoutInputAndClosesOnceAuthenticated) {
    NetworkManager.AddProfile(Profile("Mobile"));
    NetworkManager.AddProfile(Profile("DSL"));
    StoreOptions("mobile", 0);  // matched without regard to case

    TfrmConnect form;
    QStringList captions;
    QObject::connect(&form, &QWidget::windowTitleChanged,
                     [&](const QString& title) { captions << title; });
    form.AutoConnect = true;
    form.open();
    ASSERT_TRUE(WaitUntil([&] { return Closed(form); }));

    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(ProgramDialled);
    EXPECT_EQ(NetworkManager.ActiveIds(), QStringList{"Mobile"});
    EXPECT_EQ(form.cboProfile->currentText(), "Mobile");
    EXPECT_EQ(form.txtLogon->text(), "mobile-user");
    EXPECT_EQ(form.txtPassword->text(), "mobile-secret");
    EXPECT_TRUE(captions.contains("Connect to Mobile"));
    EXPECT_TRUE(captions.contains("Connecting to Mobile"));
    EXPECT_TRUE(captions.contains("Authenticating Connection"));
    EXPECT_EQ(StoredRasEntry(), "Mobile");
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(ConnectDialogTest, AFinalFailureIsShownAndTheUserMayDialAgain) {
    NetworkManager.AddProfile(Profile("Busy", {Fails(6), Fails(6), Fails(6), Succeeds()}));
    StoreOptions("Busy", 3);
    TfrmConnect form;
    Open(form);
    EXPECT_TRUE(form.btnConnect->isEnabled());
    EXPECT_FALSE(form.lblStatus->isVisible());

    form.btnConnect->click();
    EXPECT_FALSE(form.btnConnect->isEnabled());  // dialling
    ASSERT_TRUE(WaitUntil([&] { return form.lblStatus->isVisible(); }));
    EXPECT_EQ(NetworkManager.Activations("Busy"), 3);
    EXPECT_TRUE(form.lblStatus->text().contains("timed out"))
        << form.lblStatus->text().toStdString();
    EXPECT_TRUE(form.btnConnect->isEnabled());
    EXPECT_FALSE(Closed(form));
    EXPECT_EQ(form.windowTitle(), "Connect to Busy");

    form.btnConnect->click();  // the fourth activation gets through
    ASSERT_TRUE(WaitUntil([&] { return Closed(form); }));
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(NetworkManager.Activations("Busy"), 4);
}

TEST_F(ConnectDialogTest, CancelWhileDiallingHangsUpAndRemembersTheChosenProfile) {
    NetworkManager.AddProfile(Profile("Mobile"));
    NetworkManager.AddProfile(Profile("Slow", {Fails(6), Hangs()}));
    StoreOptions("Mobile", 3);
    TfrmConnect form;
    Open(form);

    // The user picks the other profile: its logon is shown, and it is what gets dialled.
    const int slow = form.cboProfile->findText("Slow");
    form.cboProfile->setCurrentIndex(slow);
    emit form.cboProfile->activated(slow);
    EXPECT_EQ(form.windowTitle(), "Connect to Slow");
    EXPECT_EQ(form.txtLogon->text(), "slow-user");
    form.btnConnect->click();
    ASSERT_TRUE(WaitUntil([&] { return NetworkManager.Activations("Slow") == 2; }));
    EXPECT_EQ(form.RasDial->Attempt(), 2);

    const int deactivated = NetworkManager.Deactivations("Slow");
    form.btnCancel->click();
    EXPECT_TRUE(Closed(form));
    EXPECT_EQ(form.result(), QDialog::Rejected);
    // The attempt may still await NetworkManager's answer: it is taken down once that comes.
    EXPECT_TRUE(WaitUntil([&] { return NetworkManager.Deactivations("Slow") == deactivated + 1; }));
    EXPECT_TRUE(WaitUntil([&] { return NetworkManager.ActiveIds().isEmpty(); }));
    EXPECT_EQ(form.RasDial->Attempt(), 1);
    EXPECT_FALSE(form.RasDial->Connect());
    EXPECT_EQ(StoredRasEntry(), "Slow");
}

TEST_F(ConnectDialogTest, TheCloseBoxIsCancel) {
    NetworkManager.AddProfile(Profile("Slow", {Hangs()}));
    StoreOptions("Slow", 0);
    TfrmConnect form;
    Open(form);
    form.btnConnect->click();
    ASSERT_TRUE(WaitUntil([&] { return NetworkManager.ActiveIds().size() == 1; }));
    form.close();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(WaitUntil([&] { return NetworkManager.ActiveIds().isEmpty(); }));
}

TEST_F(ConnectDialogTest, ATypedPasswordIsNeverWrittenToAnyFile) {
    NetworkManager.AddProfile(Profile("Mobile"));
    StoreOptions("Mobile", 0);
    TfrmConnect form;
    Open(form);
    form.txtLogon->setText("typed-user-name");
    form.txtPassword->setText("Typed-Pa55word");
    form.btnConnect->click();
    ASSERT_TRUE(WaitUntil([&] { return Closed(form); }));
    EXPECT_EQ(form.result(), QDialog::Accepted);

    QDirIterator files(ProgramHome(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        ++read;
        EXPECT_FALSE(bytes.contains("Typed-Pa55word")) << file.fileName().toStdString();
        EXPECT_FALSE(bytes.contains(QStringLiteral("Typed-Pa55word").toUtf8().toBase64()));
    }
    EXPECT_GT(read, 0);  // the registry hive at least
}

TEST_F(ConnectDialogTest, WithNoProfileChosenNothingIsDialled) {
    NetworkManager.AddProfile(Profile("Mobile"));
    StoreOptions("Gone", 0);  // the stored profile no longer exists
    TfrmConnect form;
    Open(form);
    EXPECT_EQ(form.cboProfile->currentIndex(), -1);
    form.btnConnect->click();
    RunEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(NetworkManager.Activations("Mobile"), 0);
    EXPECT_FALSE(ProgramDialled);
    form.btnCancel->click();
    EXPECT_EQ(StoredRasEntry(), "Gone");  // nothing chosen, nothing stored
}

TEST(ConnectDialogWithoutNetworkManager, OffersNothingAndCancels) {
    TPrivateSystemBus bus;  // a bus, but no NetworkManager on it
    TScriptedMessageBoxes boxes;
    TfrmConnect form;
    form.AutoConnect = true;
    form.open();
    RunEventsFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(form.RasDial->RASDisabled());
    EXPECT_EQ(form.cboProfile->count(), 0);
    EXPECT_TRUE(form.isVisible());
    form.btnCancel->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
