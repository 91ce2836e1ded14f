// The options dialog, the setup wizard and the news reader wizard on the offscreen platform,
// with scripted message boxes, the test's own registry, and the real reader-setup library over a
// catalogue and files the test makes. There is no NetworkManager here: dial-up is unavailable.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "Config.h"
#include "EventWait.h"
#include "FirstRun.h"
#include "Options.h"
#include "OptionsEdit.h"
#include "ReaderHome.h"
#include "ScriptedMessageBoxes.h"
#include "SetupWizard.h"
#include "UpDownEdit.h"
#include "WizardNewsReader.h"

namespace {

TOptionsData Stored() {
    TOptionsData options = TOptionsData::Zero();
    TNNTPConfig().ReadOptions(options);
    return options;
}

void Store(const TOptionsData& options) {
    TNNTPConfig().WriteOptions(options);
}

class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override { PrepareFirstRun(); }
    TScriptedMessageBoxes Boxes;
};

TEST_F(OptionsDialogTest, ShowsTheRecordAndStoresOnlyItsOwnFields) {
    TOptionsData options = TOptionsData::Zero();
    AssignField(options.LocalAddress, TOptionsData::MaxAddress, "localhost");
    AssignField(options.HostAddress, TOptionsData::MaxAddress, "  news.example.net ");
    options.FilterMaxLines = 500;
    options.SocketTimeOut = 45;
    Store(options);
    TfrmOptions form;
    form.open();
    EXPECT_EQ(form.windowTitle(), "News Server Options");
    for (QRadioButton* button : {form.rbManually, form.rbLAN, form.rbModem}) {
        EXPECT_FALSE(button->isChecked()) << button->objectName().toStdString();
    }
    EXPECT_FALSE(form.rbModem->isEnabled());  // no dial-up here
    EXPECT_EQ(form.txtNetworkLocalPort->text(), "119");
    EXPECT_EQ(form.txtNetworkHostPort->text(), "119");
    EXPECT_EQ(form.txtNetworkHostAddress->text(), "news.example.net");
    EXPECT_EQ(form.txtSocketTimeOut->text(), "45");
    form.txtSocketTimeOut->setText("0");
    form.btnOK->click();
    EXPECT_FALSE(form.isVisible());
    const TOptionsData stored = Stored();
    EXPECT_EQ(stored.ConnectionType, 0);
    EXPECT_EQ(stored.SocketTimeOut, 30);
    EXPECT_EQ(stored.FilterMaxLines, 500);
    EXPECT_EQ(FieldText(stored.HostPort), "119");

    form.open();
    form.rbLAN->click();
    form.txtNetworkHostAddress->setText("news.other.example");
    form.btnOK->click();
    EXPECT_EQ(Stored().ConnectionType, ctLAN);
    EXPECT_EQ(FieldText(Stored().HostAddress), "news.other.example");
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(OptionsDialogTest, RetriesThatAreNoNumberStoreNothing) {
    Store(TOptionsData::Zero());
    const TOptionsData::TBytes before = Stored().Serialize();
    TfrmOptions form;
    form.open();
    form.rbLAN->click();
    form.txtRetries->setText("three");
    form.btnOK->click();
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_EQ(Boxes.Shown()[0].Text, "'three' is not a valid integer value");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Stored().Serialize(), before);
}

TEST_F(OptionsDialogTest, TheBrowseButtonTakesTheChosenProgram) {
    TfrmOptions form;
    form.ChooseProgram = [](QWidget*) { return QStringLiteral("/usr/bin/tin"); };
    form.open();
    form.btnBrowse->click();
    form.btnOK->click();
    EXPECT_EQ(TNNTPConfig().ReadNewsReaderExe(), "/usr/bin/tin");
}

class SetupWizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareFirstRun();
        Form.open();
    }
    void ToLastPage() {
        while (Form.CurrentPage() < 4) {
            Form.btnNext->click();
        }
    }
    TScriptedMessageBoxes Boxes;
    TfrmSetupWizard Form;
};

TEST_F(SetupWizardTest, FinishSendsTheUserBackToWhatIsMissing) {
    EXPECT_EQ(Form.CurrentPage(), 1);
    EXPECT_FALSE(Form.btnPrevious->isEnabled());
    ToLastPage();
    EXPECT_EQ(Form.btnNext->text(), "Finish");
    Form.btnNext->click();
    EXPECT_EQ(Form.CurrentPage(), 2);
    EXPECT_TRUE(Boxes.Shown().back().Text.startsWith("Parlowen requires a host server address"));
    Form.txtHostAddress->setText("news.example.net");
    ToLastPage();
    Form.btnNext->click();
    EXPECT_EQ(Form.CurrentPage(), 3);
    EXPECT_TRUE(Boxes.Shown().back().Text.startsWith("Parlowen requires that a connect method"));

    // Without NetworkManager: the warning, and the profile list stays off.
    Form.rbModem->click();
    EXPECT_TRUE(Boxes.Shown().back().Text.contains("NetworkManager is not running"));
    EXPECT_FALSE(Form.lstConnectionTypes->isEnabled());
    ToLastPage();
    Form.btnNext->click();
    EXPECT_EQ(Form.CurrentPage(), 3);
    EXPECT_TRUE(Boxes.Shown().back().Text.startsWith("Parlowen requires that a connect profile"));
    EXPECT_TRUE(FieldText(Stored().HostAddress).isEmpty());  // nothing stored yet

    Form.rbLAN->click();
    ToLastPage();
    Form.btnNext->click();
    EXPECT_FALSE(Form.isVisible());
    const TOptionsData stored = Stored();
    EXPECT_EQ(FieldText(stored.HostAddress), "news.example.net");
    EXPECT_EQ(stored.ConnectionType, ctLAN);
    EXPECT_EQ(FieldText(stored.LocalAddress), "localhost");
    EXPECT_EQ(FieldText(stored.LocalPort), FirstLocalPort());
    EXPECT_EQ(FieldText(stored.HostPort), "119");
    EXPECT_EQ(stored.SocketTimeOut, 15);
    EXPECT_EQ(stored.DialRetries, 0);
    EXPECT_EQ(stored.FilterEnabled, 0);
    EXPECT_EQ(stored.FilterMaxLines, 0);
    EXPECT_EQ(stored.ShowTaskIcon, 0);
}

TEST_F(SetupWizardTest, CancelStoresNothing) {
    Form.btnNext->click();
    Form.txtHostAddress->setText("news.example.net");
    Form.btnCancel->click();
    EXPECT_FALSE(Form.isVisible());
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_TRUE(Boxes.Shown()[0].Text.contains("Tools/Options"));
    EXPECT_TRUE(FieldText(Stored().HostAddress).isEmpty());
}

class ReaderWizardTest : public ::testing::Test {
protected:
    void SetUp() override { PrepareFirstRun(); }
    QString File(const QString& name, const QByteArray& text) { return Home.File(name, text); }
    // Presses the page's search button and waits for the timer to collect the result.
    void Search(QPushButton* button) {
        button->click();
        ASSERT_TRUE(WaitUntil([this] { return !Form.Searching(); }, std::chrono::seconds(10)));
    }
    static void Select(QListWidget* list, const QString& text) {
        const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << text.toStdString();
        items.front()->setSelected(true);
    }

    TReaderHome Home;
    TScriptedMessageBoxes Boxes{{TMessageAnswer::maYes}};
    TfrmWizardNewsReader Form;
};

TEST_F(ReaderWizardTest, AFileReaderIsConfiguredAndItsProgramKept) {
    const QString program = File("drive/usr/bin/textreader", "");
    File("Settings.Dat",
         "Text Reader\n[Settings]\n[Text Reader]\nType=TextFile\n"
         "IniFileName=~/.textreaderrc\nExeName=textreader\nTerminal=1\n"
         "Settings=Server\nServer=server=;8\n");
    const QString rc = File("home/.textreaderrc", "name=me\nserver=news.isp.example:8119\n");
    TOptionsData options = Stored();
    AssignField(options.LocalPort, TOptionsData::MaxPort, "1119");
    Store(options);

    Form.open();
    Form.BtnNext->click();  // nothing chosen yet
    EXPECT_EQ(Form.CurrentPage(), 1);
    EXPECT_TRUE(Boxes.Shown().back().Text.startsWith("A News Reader needs to be selected"));
    Search(Form.BtnDetect);
    Select(Form.LBReaders, "Text Reader");
    Form.BtnNext->click();
    EXPECT_EQ(Form.CurrentPage(), 2);
    Search(Form.BtnReaderExe);
    Select(Form.LBReaderExe, program);
    Form.BtnNext->click();
    EXPECT_EQ(Form.CurrentPage(), 3);
    Search(Form.BtnReaderIni);
    Select(Form.LBReaderIni, rc);
    Form.BtnNext->click();
    EXPECT_EQ(Form.CurrentPage(), 4);
    EXPECT_EQ(Form.BtnNext->text(), "Finish");
    Form.BtnNext->click();
    EXPECT_FALSE(Form.isVisible());
    EXPECT_EQ(Boxes.Shown().back().Text, "Parlowen has been configured for your news reader.");
    QFile written(rc);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "name=me\nserver=localhost:1119\n");
    EXPECT_EQ(FieldText(Stored().HostAddress), "news.isp.example");
    EXPECT_EQ(FieldText(Stored().HostPort), "8119");
    EXPECT_EQ(TNNTPConfig().ReadNewsReaderExe(), "x-terminal-emulator -e " + program);
}

TEST_F(ReaderWizardTest, ARegistryReaderSkipsTheFilePageBothWays) {
    File("Settings.Dat",
         "Registered\n[Settings]\n[Registered]\nType=Registry\n"
         "Path=Software\\Registered\nExeName=registered\n");
    TRegistry(HKEY_CURRENT_USER).OpenKey("\\Software\\Registered", true);
    const QString program = File("drive/registered", "");
    Form.open();
    Search(Form.BtnDetect);
    Select(Form.LBReaders, "Registered");
    Form.BtnNext->click();
    Search(Form.BtnReaderExe);
    Select(Form.LBReaderExe, program);
    Form.BtnNext->click();
    EXPECT_EQ(Form.CurrentPage(), 4);
    Form.BtnPrevious->click();
    EXPECT_EQ(Form.CurrentPage(), 2);
    Form.BtnNext->click();
    Form.BtnNext->click();
    EXPECT_FALSE(Form.isVisible());
    EXPECT_EQ(TNNTPConfig().ReadNewsReaderExe(), program);
}

TEST_F(ReaderWizardTest, AMissingCatalogueIsToldAndTheSearchEnds) {
    Form.open();
    Search(Form.BtnDetect);
    ASSERT_FALSE(Boxes.Shown().empty());
    EXPECT_TRUE(Boxes.Shown().back().Text.contains("Settings.Dat"))
        << Boxes.Shown().back().Text.toStdString();
    EXPECT_TRUE(Form.BtnDetect->isEnabled());
    EXPECT_EQ(Form.LBReaders->count(), 0);
}

TEST_F(ReaderWizardTest, CancelDuringASearchClosesAtOnce) {
    File("Settings.Dat", "A\n[Settings]\n[A]\nType=IniFile\nIniFileName=never.ini\n");
    for (int i = 0; i < 200; ++i) {
        QDir().mkpath(Home.Work.filePath(QStringLiteral("drive/d%1/e/f").arg(i)));
    }
    Form.open();
    Form.BtnDetect->click();
    ASSERT_TRUE(Form.Searching());
    Form.BtnCancel->click();  // answered Yes
    EXPECT_FALSE(Form.isVisible());
    EXPECT_FALSE(Form.Searching());
    EXPECT_EQ(Boxes.Shown().back().Text, "Are you sure you wish to Cancel Auto Configure ?");
}

}  // namespace

namespace {

TEST_F(ReaderWizardTest, NeomuttFromTheShippedCatalogueIsConfiguredAndStartsInATerminal) {
    if (!QFile::exists(QStringLiteral("/usr/bin/neomutt"))) {
        GTEST_SKIP() << "neomutt is not installed here (scripts/install-deps.sh installs it)";
    }
    ASSERT_TRUE(QFile::copy(QStringLiteral(MORVANE_CATALOGUE), Home.Work.filePath("Settings.Dat")));
    const QString rc = File("home/.neomuttrc", "set news_server=news.isp.example\n");
    TOptionsData options = Stored();
    AssignField(options.LocalPort, TOptionsData::MaxPort, "1119");
    Store(options);
    Form.open();
    Search(Form.BtnDetect);
    Select(Form.LBReaders, "Neomutt");
    Form.BtnNext->click();
    Search(Form.BtnReaderExe);
    Select(Form.LBReaderExe, "/usr/bin/neomutt");
    Form.BtnNext->click();
    Search(Form.BtnReaderIni);
    Select(Form.LBReaderIni, rc);
    Form.BtnNext->click();
    Form.BtnNext->click();
    EXPECT_FALSE(Form.isVisible());
    EXPECT_EQ(TReaderHome::Contents(rc), "set news_server=localhost:1119\n");
    EXPECT_EQ(FieldText(Stored().HostAddress), "news.isp.example");
    EXPECT_EQ(TNNTPConfig().ReadNewsReaderExe(), "x-terminal-emulator -e /usr/bin/neomutt");
}

}  // namespace
