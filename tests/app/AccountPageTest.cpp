// The options dialog's Account page on the offscreen platform: it shows the stored account at
// every showing, OK stores it with the rest of the dialog (the password in its private file),
// Cancel stores nothing, and the upstream port on the Network page follows the TLS choice.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "Config.h"
#include "FileModes.h"
#include "FirstRun.h"
#include "Options.h"
#include "SampleAccount.h"
#include "ScriptedMessageBoxes.h"
#include "UpstreamAccount.h"

namespace {

// Reads the options as they are stored now, starting from TOptionsData::Zero(), so a check sees
// what OK or Cancel wrote rather than what the dialog holds.
TOptionsData Stored() {
    TOptionsData options = TOptionsData::Zero();
    TNNTPConfig().ReadOptions(options);
    return options;
}

// Stores an upstream host with the given port and writes back every other option as it was read,
// so each test starts from a known port that the TLS choice can move.
void StoreHostPort(const QString& port) {
    TOptionsData options = Stored();
    AssignField(options.HostAddress, TOptionsData::MaxAddress, QStringLiteral("news.example.net"));
    AssignField(options.HostPort, TOptionsData::MaxPort, port);
    TNNTPConfig().WriteOptions(options);
}

class AccountPageTest : public ::testing::Test {
protected:
    // Runs after PrepareFirstRun, so the options StoreHostPort reads and rewrites are those of a
    // first run; the sample account is written last, over that state.
    void SetUp() override {
        PrepareFirstRun();
        StoreHostPort(QStringLiteral("119"));
        WriteUpstreamAccount(SampleAccount());
    }
    // Collects the message boxes the dialog shows, so a test can check that none or exactly one
    // appeared.
    TScriptedMessageBoxes Boxes;
    // One dialog serves the whole test and is opened again for each showing, so a second open
    // shows whether fields are reloaded or kept from the last showing.
    TfrmOptions Form;
};

TEST_F(AccountPageTest, ShowsTheStoredAccountAndOKStoresWhatItShows) {
    Form.open();
    // The sample account is StartTLS with a user, a password, plain passwords allowed and an
    // accepted fingerprint; each control must show that, with the password masked and the
    // fingerprint read-only but forgettable.
    EXPECT_TRUE(Form.rbStartTls->isChecked());
    EXPECT_FALSE(Form.rbNoEncryption->isChecked());
    EXPECT_FALSE(Form.rbTls->isChecked());
    EXPECT_EQ(Form.txtUserName->text(), "reader");
    EXPECT_EQ(Form.txtPassword->text(), "s3cr3t Pässword");
    EXPECT_EQ(Form.txtPassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Form.chkAllowPlainPassword->isChecked());
    EXPECT_EQ(Form.txtCertificate->text(), SampleFingerprint);
    EXPECT_TRUE(Form.txtCertificate->isReadOnly());
    EXPECT_TRUE(Form.btnForgetCertificate->isEnabled());

    // The edits switch to TLS, give a user name with blanks around it and a new password, and turn
    // plain passwords off; OK must then close the dialog without any message.
    Form.rbTls->click();
    Form.txtUserName->setText(" other@example.net ");
    Form.txtPassword->setText("new secret");
    Form.chkAllowPlainPassword->setChecked(false);
    Form.btnOK->click();
    EXPECT_FALSE(Form.isVisible());
    EXPECT_TRUE(Boxes.Shown().empty());
    // The user name is stored trimmed, and the fingerprint, untouched here, stays as in the
    // sample.
    TUpstreamAccount expected = SampleAccount();
    expected.TlsMode = TTlsMode::Tls;
    expected.UserName = QStringLiteral("other@example.net");
    expected.Password = QStringLiteral("new secret");
    expected.AllowPlainPassword = false;
    ExpectSameAccount(ReadUpstreamAccount(), expected);
    // Choosing TLS while on port 119 moved the upstream port to 563, and OK stored it along with
    // the account.
    EXPECT_EQ(FieldText(Stored().HostPort), "563");
    // The password file is readable and writable by its owner only.
    EXPECT_EQ(FileMode(PasswordFilePath()), 0600);

    // An emptied password goes with its file.
    Form.open();
    // Reopening shows the new password; clearing it and pressing OK removes the file rather than
    // leaving an empty one.
    Form.txtPassword->clear();
    Form.btnOK->click();
    EXPECT_TRUE(ReadUpstreamAccount().Password.isEmpty());
    EXPECT_FALSE(QFile::exists(PasswordFilePath()));
}

TEST_F(AccountPageTest, CancelStoresNothingAndTheNextShowingReloads) {
    Form.open();
    // Every account control is changed, the certificate forgotten too, before Cancel.
    Form.rbNoEncryption->click();
    Form.txtUserName->setText("other");
    Form.txtPassword->setText("other");
    Form.chkAllowPlainPassword->setChecked(false);
    Form.btnForgetCertificate->click();
    Form.btnCancel->click();
    // None of those changes reached the store.
    ExpectSameAccount(ReadUpstreamAccount(), SampleAccount());

    // The next showing shows the stored account again, not the edits the cancelled showing left in
    // the controls.
    Form.open();
    EXPECT_TRUE(Form.rbStartTls->isChecked());
    EXPECT_FALSE(Form.rbNoEncryption->isChecked());
    EXPECT_EQ(Form.txtUserName->text(), "reader");
    EXPECT_EQ(Form.txtPassword->text(), "s3cr3t Pässword");
    EXPECT_TRUE(Form.chkAllowPlainPassword->isChecked());
    EXPECT_EQ(Form.txtCertificate->text(), SampleFingerprint);
    EXPECT_TRUE(Form.btnForgetCertificate->isEnabled());
}

TEST_F(AccountPageTest, TheUpstreamPortFollowsTheChoiceOfTlsBetween119And563) {
    // One case: the stored TLS mode and port, then the buttons clicked in order, each with the
    // port the Network page must show after that click.
    struct TCase {
        TTlsMode Stored;
        const char* Port;
        std::vector<std::pair<QRadioButton * TfrmOptions::*, const char*>> Clicks;  // and the port
    };
    // From no encryption on 119, TLS gives 563, StartTLS gives 119 back, and TLS twice keeps 563;
    // a port such as 1119 never moves; a stored 563 without TLS stays through no encryption and
    // TLS and becomes 119 only when TLS is left.
    const TCase cases[] = {
        {TTlsMode::Off,
         "119",
         {{&TfrmOptions::rbTls, "563"},
          {&TfrmOptions::rbStartTls, "119"},
          {&TfrmOptions::rbTls, "563"},
          {&TfrmOptions::rbTls, "563"},
          {&TfrmOptions::rbNoEncryption, "119"}}},
        {TTlsMode::Off,
         "1119",
         {{&TfrmOptions::rbTls, "1119"}, {&TfrmOptions::rbStartTls, "1119"}}},
        // 563 without TLS was chosen so: it changes only once TLS is left.
        {TTlsMode::StartTls,
         "563",
         {{&TfrmOptions::rbNoEncryption, "563"},
          {&TfrmOptions::rbTls, "563"},
          {&TfrmOptions::rbNoEncryption, "119"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Port);
        // Each case stores its own port and mode first, so it does not depend on the case before.
        StoreHostPort(QString::fromLatin1(c.Port));
        TUpstreamAccount account = SampleAccount();
        account.TlsMode = c.Stored;
        WriteUpstreamAccount(account);
        Form.open();
        // button is a pointer to a member of the dialog class, so (Form.*button) reaches this
        // form's radio button; its object name labels any failed check.
        for (const auto& [button, port] : c.Clicks) {
            (Form.*button)->click();
            EXPECT_EQ(Form.txtNetworkHostPort->text(), QString::fromLatin1(port))
                << (Form.*button)->objectName().toStdString();
        }
        // Cancel undoes the port moves as well: the stored port and TLS mode are the ones the case
        // began with.
        Form.btnCancel->click();
        EXPECT_EQ(FieldText(Stored().HostPort), QString::fromLatin1(c.Port));
        EXPECT_EQ(ReadUpstreamAccount().TlsMode, c.Stored);
    }
}

TEST_F(AccountPageTest, ForgetClearsTheCertificateWhichOKThenForgets) {
    Form.open();
    // Forget empties the field and disables its own button at once, but writes nothing until OK.
    Form.btnForgetCertificate->click();
    EXPECT_TRUE(Form.txtCertificate->text().isEmpty());
    EXPECT_FALSE(Form.btnForgetCertificate->isEnabled());
    EXPECT_EQ(ReadUpstreamAccount().AcceptedFingerprint, SampleFingerprint);  // not before OK
    Form.btnOK->click();
    EXPECT_TRUE(ReadUpstreamAccount().AcceptedFingerprint.isEmpty());
    // OK writes the account as a whole: forgetting the fingerprint leaves the user name stored.
    EXPECT_EQ(ReadUpstreamAccount().UserName, "reader");

    // The reopened dialog loaded no fingerprint, so Forget starts disabled.
    Form.open();
    EXPECT_FALSE(Form.btnForgetCertificate->isEnabled());
    // One accepted while the dialog is open stays when it was not forgotten here.
    WriteAcceptedFingerprint(SampleFingerprint);
    Form.btnOK->click();
    EXPECT_EQ(ReadUpstreamAccount().AcceptedFingerprint, SampleFingerprint);
}

TEST_F(AccountPageTest, APasswordThatCannotBeStoredIsShownAndNothingStored) {
    // The serialized options before the attempt, compared byte for byte at the end.
    const TOptionsData::TBytes before = Stored().Serialize();
    QFile::remove(PasswordFilePath());
    // Removing the file first lets mkpath put a directory at its path, so storing a password there
    // cannot succeed.
    ASSERT_TRUE(QDir().mkpath(PasswordFilePath()));  // a directory where the file goes
    // With the file gone the stored password reads as empty; everything else stays as in the
    // sample.
    TUpstreamAccount expected = SampleAccount();
    expected.Password.clear();
    Form.open();
    Form.rbTls->click();
    Form.txtUserName->setText("other");
    Form.txtPassword->setText("new secret");
    Form.btnOK->click();
    // The failed OK keeps the dialog open and shows exactly one message, naming the file's path
    // but never the new password.
    EXPECT_TRUE(Form.isVisible());
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_TRUE(Boxes.Shown()[0].Text.contains(PasswordFilePath()))
        << Boxes.Shown()[0].Text.toStdString();
    EXPECT_FALSE(Boxes.Shown()[0].Text.contains("new secret"));
    // Neither the TLS mode nor the user name changed, so the account is stored all or nothing.
    ExpectSameAccount(ReadUpstreamAccount(), expected);
    EXPECT_EQ(Stored().Serialize(), before);  // the port that followed TLS too
}

}  // namespace
