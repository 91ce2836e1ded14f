/*
 * Builds a four-page wizard whose pages carry their number in a "tag" property, with a
 * TWizardController made on the dialog tracking which page is current. ShowButtons refreshes
 * Previous, the Next/Finish caption and the keyboard focus after every move. The connect method
 * chosen on page 3 is kept in FMethod, and that choice also decides whether the dial-up profile
 * list and its Add and Properties buttons can be used. Finish checks the host, the method and the
 * profile in turn, going back to the page at fault, and then writes a record built by
 * SetupWizardRecord. The news reader page first stores the local address and port and then opens
 * the reader wizard.
 */
#include "SetupWizard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Config.h"
#include "MessageBox.h"
#include "Options.h"
#include "OptionsEdit.h"
#include "RasDial.h"
#include "WizardController.h"
#include "WizardNewsReader.h"

namespace {

// The window title, which is also the title of every message box the wizard shows.
const QString Caption = QStringLiteral("Setup Wizard");

// Each page is named pnlPageN and gets a vertical layout that starts with its wrapping text.
// Callers append their own controls to that layout, which is why they cast layout() back to
// QVBoxLayout.
QWidget* Page(int number, const QString& text, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("pnlPage%1").arg(number));
    page->setProperty("tag", number);
    auto* layout = new QVBoxLayout(page);
    auto* words = new QLabel(text, page);
    words->setWordWrap(true);
    layout->addWidget(words);
    return page;
}

// Auto-default is off, so Enter runs Next, the one button made default, rather than whichever
// button holds the focus.
QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TfrmSetupWizard::TfrmSetupWizard(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSetupWizard"));
    setWindowTitle(Caption);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Parented to the dialog, so Qt deletes it together with the dialog.
    RasDial = new TRasDial(this);
    RasDial->setObjectName(QStringLiteral("RasDial"));

    pnlPage1 = Page(1,
                    QStringLiteral("Setup wizard will guide you through Parlowens configuration "
                                   "process so that you can quickly take advantage of the latest "
                                   "internet news filtering technology available for Linux."),
                    this);
    pnlPage2 = Page(2,
                    QStringLiteral("Parlowen requires your host news server address. This address "
                                   "is usually referred to as an NNTP address.\n\nFor example: "
                                   "news.example.net"),
                    this);
    txtHostAddress = new QLineEdit(pnlPage2);
    txtHostAddress->setObjectName(QStringLiteral("txtHostAddress"));
    // Limited to the options record's address length, so what is typed fits the field it is stored
    // in.
    txtHostAddress->setMaxLength(TOptionsData::MaxAddress);
    auto* host = new QHBoxLayout;
    host->addWidget(new QLabel(QStringLiteral("Host Address"), pnlPage2));
    host->addWidget(txtHostAddress, 1);
    static_cast<QVBoxLayout*>(pnlPage2->layout())->addLayout(host);
    static_cast<QVBoxLayout*>(pnlPage2->layout())->addStretch();

    pnlPage3 = Page(3,
                    QStringLiteral("Parlowen needs to know how you intend to connect to the "
                                   "internet. Scheduling features will only be available with "
                                   "dial up networking."),
                    this);
    rbManually = new QRadioButton(QStringLiteral("Connect Manually"), pnlPage3);
    rbManually->setObjectName(QStringLiteral("rbManually"));
    rbLAN = new QRadioButton(QStringLiteral("Use a LAN connection"), pnlPage3);
    rbLAN->setObjectName(QStringLiteral("rbLAN"));
    rbModem = new QRadioButton(QStringLiteral("Dial Up Networking"), pnlPage3);
    rbModem->setObjectName(QStringLiteral("rbModem"));
    lstConnectionTypes = new QComboBox(pnlPage3);
    lstConnectionTypes->setObjectName(QStringLiteral("lstConnectionTypes"));
    btnServerAdd = Button("btnServerAdd", QStringLiteral("Ad&d"), pnlPage3);
    btnServerProperties = Button("btnServerProperties", QStringLiteral("&Properties..."), pnlPage3);
    auto* profile = new QHBoxLayout;
    profile->addWidget(lstConnectionTypes, 1);
    profile->addWidget(btnServerAdd);
    profile->addWidget(btnServerProperties);
    auto* page3 = static_cast<QVBoxLayout*>(pnlPage3->layout());
    page3->addWidget(rbManually);
    page3->addWidget(rbLAN);
    page3->addWidget(rbModem);
    page3->addLayout(profile);
    page3->addStretch();

    pnlPage4 = Page(4,
                    QStringLiteral("Parlowen can search for and auto configure your news reader. "
                                   "Click Auto Configure Wizard to setup your news reader."),
                    this);
    btnSearchAndConfigure =
        Button("btnSearchAndConfigure", QStringLiteral("Auto Configure Wizard..."), pnlPage4);
    static_cast<QVBoxLayout*>(pnlPage4->layout())->addWidget(btnSearchAndConfigure);
    static_cast<QVBoxLayout*>(pnlPage4->layout())->addStretch();

    btnPrevious = Button("btnPrevious", QStringLiteral("<< Previous"), this);
    btnNext = Button("btnNext", QStringLiteral("Next >>"), this);
    btnNext->setDefault(true);
    btnCancel = Button("btnCancel", QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnPrevious);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    for (QWidget* page : {pnlPage1, pnlPage2, pnlPage3, pnlPage4}) {
        layout->addWidget(page, 1);
    }
    layout->addLayout(buttons);
    resize(460, 300);

    // Until a method is chosen, the profile list and its buttons cannot be used; SetMethod gives
    // them back only for dial-up.
    ShowUsable(lstConnectionTypes, false);
    btnServerAdd->setEnabled(false);
    btnServerProperties->setEnabled(false);
    // ShowButtons reads the controller, so the controller has to exist before ShowButtons is
    // called just below.
    FController = std::make_unique<TWizardController>(this);
    ShowButtons();

    // Only clicked sets the method, and that signal is not sent when a radio button is checked
    // from code, so setChecked alone leaves FMethod unchanged.
    connect(rbManually, &QRadioButton::clicked, this, [this] { SetMethod(ctManual); });
    connect(rbLAN, &QRadioButton::clicked, this, [this] { SetMethod(ctLAN); });
    connect(rbModem, &QRadioButton::clicked, this, [this] { SetMethod(ctDialUp); });
    // Uses the helper shared with the options dialog, so Add and Properties behave the same way
    // there and here.
    ConnectProfileButtons(btnServerAdd, btnServerProperties, lstConnectionTypes, RasDial);
    connect(btnSearchAndConfigure, &QPushButton::clicked, this,
            &TfrmSetupWizard::btnSearchAndConfigureClick);
    connect(btnNext, &QPushButton::clicked, this, &TfrmSetupWizard::btnNextClick);
    connect(btnPrevious, &QPushButton::clicked, this, &TfrmSetupWizard::btnPreviousClick);
    // Routed through the overridden reject, so Cancel shows the same warning as Escape and the
    // close box.
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSetupWizard::reject);
}

TfrmSetupWizard::~TfrmSetupWizard() = default;

int TfrmSetupWizard::CurrentPage() const {
    return FController->Current();
}

// The profiles are listed again on every showing, so a profile created since the last showing
// appears, and one that was chosen stays chosen if it still exists.
void TfrmSetupWizard::showEvent(QShowEvent* event) {
    FillProfiles(lstConnectionTypes, *RasDial);
    QDialog::showEvent(event);
}

void TfrmSetupWizard::ShowButtons() {
    btnPrevious->setEnabled(!FController->IsFirst());
    // On the last page Next reads Finish. btnNextClick tells the two apart by IsLast, not by the
    // caption.
    btnNext->setText(FController->IsLast() ? QStringLiteral("Finish") : QStringLiteral("Next >>"));
    // The page's first entry takes the keyboard, so the wizard can be answered by typing.
    switch (FController->Current()) {
        case 2:
            txtHostAddress->setFocus();
            break;
        case 3:
            (FMethod == ctDialUp ? rbModem : FMethod == ctManual ? rbManually : rbLAN)->setFocus();
            break;
        default:
            btnNext->setFocus();
            break;
    }
}

void TfrmSetupWizard::SetMethod(int method) {
    // When dial-up cannot be used, the method is still recorded, so FinishChecks treats it as
    // dial-up and asks for a profile.
    if (method == ctDialUp && RasDial->RASDisabled()) {
        FMethod = method;
        rbModem->setChecked(true);
        ShowMessageBox(TMessageKind::mkWarning, Caption,
                       QStringLiteral("Setup Wizard has detected that NetworkManager is not "
                                      "running on this computer. Dial-up connections need "
                                      "NetworkManager, which your distribution provides."));
        return;  // the dial-up controls stay as they are
    }
    // For manual or LAN the profile controls are turned off again, so moving away from dial-up
    // undoes what it enabled.
    FMethod = method;
    const bool dialUp = method == ctDialUp;
    ShowUsable(lstConnectionTypes, dialUp);
    btnServerAdd->setEnabled(dialUp);
    btnServerProperties->setEnabled(dialUp);
}

void TfrmSetupWizard::btnPreviousClick() {
    FController->Previous();
    ShowButtons();
}

// The checks run in page order and stop at the first failure, moving the controller to that page.
// A host typed as spaces only counts as empty, because it is trimmed before the test.
bool TfrmSetupWizard::FinishChecks() {
    if (txtHostAddress->text().trimmed().isEmpty()) {
        ShowMessageBox(TMessageKind::mkWarning, Caption,
                       QStringLiteral("Parlowen requires a host server address to function "
                                      "properly. Please enter a valid news host address"));
        FController->ShowPage(2);
        txtHostAddress->setFocus();
        return false;
    }
    // 0 means no connect-method button has been clicked since the dialog was made.
    if (FMethod == 0) {
        ShowMessageBox(TMessageKind::mkWarning, Caption,
                       QStringLiteral("Parlowen requires that a connect method be set. Please "
                                      "select a remote connect method."));
        FController->ShowPage(3);
        return false;
    }
    // An empty current text means no profile is chosen; for manual or LAN this check is skipped.
    if (FMethod == ctDialUp && lstConnectionTypes->currentText().isEmpty()) {
        ShowMessageBox(TMessageKind::mkWarning, Caption,
                       QStringLiteral("Parlowen requires that a connect profile be selected with "
                                      "Dial Up Networking. Please select a Dial Up profile for "
                                      "Dial Up Networking."));
        FController->ShowPage(3);
        lstConnectionTypes->setFocus();
        return false;
    }
    return true;
}

void TfrmSetupWizard::btnNextClick() {
    if (!FController->IsLast()) {
        FController->Next();
        ShowButtons();
        return;
    }
    // FinishChecks may have moved to another page, so the buttons and focus are refreshed for that
    // page.
    if (!FinishChecks()) {
        ShowButtons();
        return;
    }
    // Read once, so the record stored and the port named in the notice are the same value.
    const QString localPort = FirstLocalPort();
    // The profile list's text is passed whatever the method, even when dial-up was not chosen.
    TNNTPConfig().WriteOptions(SetupWizardRecord(txtHostAddress->text(), FMethod,
                                                 lstConnectionTypes->currentText(), localPort));
    if (localPort != QStringLiteral("119")) {
        // An ordinary user may not listen on 119: say where the newsreaders must look instead.
        ShowMessageBox(TMessageKind::mkInformation, Caption,
                       QStringLiteral("Parlowen serves your newsreaders at localhost port %1: "
                                      "only the administrator may use port 119 on Linux. Set "
                                      "your newsreader to that port, or let the Auto Configure "
                                      "Wizard do it.")
                           .arg(localPort));
    }
    // The dialog is accepted only after the record is written; failed checks return earlier and
    // leave it open.
    accept();
}

// Reads the stored options into a zeroed record, so every other field keeps its stored value, and
// overwrites only the local address and port before saving.
void TfrmSetupWizard::btnSearchAndConfigureClick() {
    TNNTPConfig config;
    TOptionsData options = TOptionsData::Zero();
    config.ReadOptions(options);
    AssignField(options.LocalAddress, TOptionsData::MaxAddress, QStringLiteral("localhost"));
    // The reader is pointed at the port Finish stores.
    AssignField(options.LocalPort, TOptionsData::MaxPort, FirstLocalPort());
    config.WriteOptions(options);
    // If the program has not set the reader wizard, the options are still written but nothing
    // opens.
    if (WizardNewsReader != nullptr) {
        WizardNewsReader->exec();
    }
}

// Every way out except Finish ends here, because Finish closes through accept(), so only an
// unfinished setup shows this warning.
void TfrmSetupWizard::reject() {
    ShowMessageBox(TMessageKind::mkWarning, Caption,
                   QStringLiteral("Parlowens configuration has not completed. Configuration can "
                                  "be completed via Tools/Options from the main menu."));
    QDialog::reject();
}
