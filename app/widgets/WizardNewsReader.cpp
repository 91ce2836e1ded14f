#include "WizardNewsReader.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <mutex>

#include "Config.h"
#include "MessageBox.h"
#include "Morvane.h"
#include "NewsReader.h"
#include "ProfileFile.h"
#include "ReaderCatalogue.h"
#include "WizardController.h"

namespace {

const QString Caption = QStringLiteral("Auto Configure Wizard");

// The library's exports are not reentrant: an abandoned search finishes before the next starts.
std::mutex LibraryCalls;

QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

QWidget* Page(int number, const QString& title, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("pnlPage%1").arg(number));
    page->setProperty("tag", number);
    auto* layout = new QVBoxLayout(page);
    auto* heading = new QLabel(title, page);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    return page;
}

void AddSearch(QWidget* page, QPushButton* button, QLabel* label, QListWidget* list) {
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addWidget(button);
    layout->addWidget(label);
    layout->addWidget(list, 1);
    label->hide();
    list->hide();
}

}  // namespace

void TSearch::run() {
    const std::lock_guard<std::mutex> one(LibraryCalls);
    try {
        if (FMode == QStringLiteral("List")) {
            Result = GetReadersList();
        } else if (FMode == QStringLiteral("Exe")) {
            Result = GetExeFiles(FReader);
        } else if (FMode == QStringLiteral("Ini")) {
            Result = GetIniFiles(FReader);
        }
    } catch (const std::exception& e) {
        Result.clear();
        Error = QString::fromUtf8(e.what());
    }
}

QString NewsReaderCommandLine(const QString& reader, const QString& program) {
    const bool terminal = ReadProfileString(ReaderCataloguePath(), reader,
                                            QStringLiteral("Terminal"), {}) == QStringLiteral("1");
    const QString quoted = program.contains(u' ') ? u'"' + program + u'"' : program;
    return terminal ? QStringLiteral("x-terminal-emulator -e ") + quoted : quoted;
}

TfrmWizardNewsReader::TfrmWizardNewsReader(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmWizardNewsReader"));
    setWindowTitle(Caption);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    pnlPage1 = Page(1, QStringLiteral("Step 1 - Detect newsreaders"), this);
    BtnDetect = Button("BtnDetect", QStringLiteral("Detect Newsreaders"), pnlPage1);
    LblDetected = new QLabel(QStringLiteral("Newsreaders found:"), pnlPage1);
    LblDetected->setObjectName(QStringLiteral("LblDetected"));
    LBReaders = new QListWidget(pnlPage1);
    LBReaders->setObjectName(QStringLiteral("LBReaders"));
    AddSearch(pnlPage1, BtnDetect, LblDetected, LBReaders);

    pnlPage2 = Page(2, QStringLiteral("Step 2 - Get reader info"), this);
    BtnReaderExe = Button("BtnReaderExe", QStringLiteral("Find News Reader Info"), pnlPage2);
    LblReaderExe = new QLabel(QStringLiteral("Programs found:"), pnlPage2);
    LblReaderExe->setObjectName(QStringLiteral("LblReaderExe"));
    LBReaderExe = new QListWidget(pnlPage2);
    LBReaderExe->setObjectName(QStringLiteral("LBReaderExe"));
    AddSearch(pnlPage2, BtnReaderExe, LblReaderExe, LBReaderExe);

    pnlPage3 = Page(3, QStringLiteral("Step 3 - Check for Ini Files"), this);
    BtnReaderIni = Button("BtnReaderIni", QStringLiteral("Find Ini File Info"), pnlPage3);
    LblReaderIni = new QLabel(QStringLiteral("Settings files found:"), pnlPage3);
    LblReaderIni->setObjectName(QStringLiteral("LblReaderIni"));
    LBReaderIni = new QListWidget(pnlPage3);
    LBReaderIni->setObjectName(QStringLiteral("LBReaderIni"));
    AddSearch(pnlPage3, BtnReaderIni, LblReaderIni, LBReaderIni);

    pnlPage4 = Page(4, QStringLiteral("Step 4 - Configure Newsreader"), this);
    auto* done = new QLabel(QStringLiteral("The details of your Newsreader have been detected. "
                                           "Click Finish to complete the configuration."),
                            pnlPage4);
    done->setWordWrap(true);
    BtnRunNewsreader = Button("BtnRunNewsreader", QStringLiteral("Run Newsreader"), pnlPage4);
    BtnRunNewsreader->hide();
    static_cast<QVBoxLayout*>(pnlPage4->layout())->addWidget(done);
    static_cast<QVBoxLayout*>(pnlPage4->layout())->addWidget(BtnRunNewsreader);
    static_cast<QVBoxLayout*>(pnlPage4->layout())->addStretch();

    BtnPrevious = Button("BtnPrevious", QStringLiteral("<< Previous"), this);
    BtnNext = Button("BtnNext", QStringLiteral("Next >>"), this);
    BtnCancel = Button("BtnCancel", QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnPrevious);
    buttons->addWidget(BtnNext);
    buttons->addWidget(BtnCancel);
    auto* layout = new QVBoxLayout(this);
    for (QWidget* page : {pnlPage1, pnlPage2, pnlPage3, pnlPage4}) {
        layout->addWidget(page, 1);
    }
    layout->addLayout(buttons);
    resize(420, 340);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TfrmWizardNewsReader::Timer1Timer);
    connect(BtnDetect, &QPushButton::clicked, this,
            [this] { StartSearch(BtnDetect, QStringLiteral("List")); });
    connect(BtnReaderExe, &QPushButton::clicked, this,
            [this] { StartSearch(BtnReaderExe, QStringLiteral("Exe")); });
    connect(BtnReaderIni, &QPushButton::clicked, this,
            [this] { StartSearch(BtnReaderIni, QStringLiteral("Ini")); });
    connect(BtnRunNewsreader, &QPushButton::clicked, this, [this] {
        if (!StartNewsReader(TNNTPConfig().ReadNewsReaderExe())) {
            ShowMessageBox(TMessageKind::mkInformation, QStringLiteral("Parlowen"),
                           NewsReaderStartFailure);
        }
    });
    connect(BtnNext, &QPushButton::clicked, this, &TfrmWizardNewsReader::BtnNextClick);
    connect(BtnPrevious, &QPushButton::clicked, this, &TfrmWizardNewsReader::BtnPreviousClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TfrmWizardNewsReader::reject);
}

TfrmWizardNewsReader::~TfrmWizardNewsReader() {
    AbandonSearch();
}

int TfrmWizardNewsReader::CurrentPage() const {
    return FController ? FController->Current() : 0;
}

void TfrmWizardNewsReader::showEvent(QShowEvent* event) {
    // Every showing starts afresh on page 1.
    FController = std::make_unique<TWizardController>(this);
    ShowButtons();
    QDialog::showEvent(event);
}

bool TfrmWizardNewsReader::KeepsAFile() const {
    return ReaderType == QStringLiteral("IniFile") || ReaderType == QStringLiteral("TextFile");
}

void TfrmWizardNewsReader::StartSearch(QPushButton* button, const QString& mode) {
    if (FSearch != nullptr) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    button->setEnabled(false);
    FSearchButton = button;
    FCurrentList = button == BtnDetect      ? LBReaders
                   : button == BtnReaderExe ? LBReaderExe
                                            : LBReaderIni;
    FCurrentList->clear();
    FSearch = new TSearch(mode, ReaderName);
    Timer1->start();
    FSearch->start();
}

void TfrmWizardNewsReader::Timer1Timer() {
    if (FSearch == nullptr || !FSearch->isFinished()) {
        return;
    }
    Timer1->stop();
    FCurrentList->addItems(FSearch->Result);
    const QString error = FSearch->Error;
    delete FSearch;
    FSearch = nullptr;
    const std::pair<QLabel*, QListWidget*> shown =
        FSearchButton == BtnDetect      ? std::pair{LblDetected, LBReaders}
        : FSearchButton == BtnReaderExe ? std::pair{LblReaderExe, LBReaderExe}
                                        : std::pair{LblReaderIni, LBReaderIni};
    shown.first->show();
    shown.second->show();
    FSearchButton->setEnabled(true);
    QApplication::restoreOverrideCursor();
    if (!error.isEmpty()) {
        ShowMessageBox(TMessageKind::mkError, Caption, error);
    }
}

void TfrmWizardNewsReader::AbandonSearch() {
    if (FSearch == nullptr) {
        return;
    }
    Timer1->stop();
    // A thread cannot be stopped where it stands: it is left to finish and free itself.
    TSearch* abandoned = FSearch;
    FSearch = nullptr;
    abandoned->setParent(nullptr);
    connect(abandoned, &QThread::finished, abandoned, &QObject::deleteLater);
    if (abandoned->isFinished()) {
        delete abandoned;
    }
    if (FSearchButton != nullptr) {
        FSearchButton->setEnabled(true);
    }
    QApplication::restoreOverrideCursor();
}

bool TfrmWizardNewsReader::VerifyPanel() {
    switch (FController->Current()) {
        case 1:
            if (LBReaders->selectedItems().isEmpty()) {
                ShowMessageBox(TMessageKind::mkInformation, Caption,
                               QStringLiteral("A News Reader needs to be selected before the auto "
                                              "configure wizard can continue. Please select a "
                                              "News Reader from the list."));
                return false;
            }
            ReaderName = LBReaders->selectedItems().front()->text();
            ReaderType = GetReaderType(ReaderName);
            return true;
        case 2:
            if (LBReaderExe->selectedItems().isEmpty()) {
                ShowMessageBox(TMessageKind::mkInformation, Caption,
                               QStringLiteral("You must select a newsreader location first."));
                return false;
            }
            ExePath = LBReaderExe->selectedItems().front()->text();
            return true;
        case 3:
            if (LBReaderIni->selectedItems().isEmpty()) {
                ShowMessageBox(TMessageKind::mkInformation, Caption,
                               QStringLiteral("Your news readers ini file needs to be selected "
                                              "before the auto configure wizard completes. Please "
                                              "select your news readers ini file from the "
                                              "list."));
                return false;
            }
            return true;
        default:
            return true;
    }
}

void TfrmWizardNewsReader::ShowButtons() {
    BtnPrevious->setEnabled(!FController->IsFirst());
    BtnNext->setText(FController->IsLast() ? QStringLiteral("Finish") : QStringLiteral("Next >>"));
}

void TfrmWizardNewsReader::BtnNextClick() {
    if (Searching()) {
        return;  // its page's result is not in yet
    }
    if (FController->IsLast()) {
        ConfigureNewsReader();
        return;
    }
    if (!VerifyPanel()) {
        return;
    }
    FController->Next();
    if (FController->Current() == 3 && !KeepsAFile()) {
        FController->Next();
    }
    ShowButtons();
}

void TfrmWizardNewsReader::BtnPreviousClick() {
    if (Searching()) {
        return;
    }
    FController->Previous();
    if (FController->Current() == 3 && !KeepsAFile()) {
        FController->Previous();
    }
    ShowButtons();
}

void TfrmWizardNewsReader::ConfigureNewsReader() {
    TNNTPConfig config;
    if (ReaderType == QStringLiteral("Explorer")) {
        const qsizetype at = ExePath.indexOf(QStringLiteral("EXPLORER.EXE"));
        if (at >= 0) {
            const QString directory = ExePath.left(at);
            config.WriteNewsReaderExe(directory + QStringLiteral("EXPLORER.EXE /root,") +
                                      directory +
                                      QStringLiteral("Internet News.{89292103-4755-11cf-9DC2-"
                                                     "00AA006C2B84}"));
        } else {
            ShowMessageBox(TMessageKind::mkInformation, Caption,
                           QStringLiteral("Parlowen could not configure Microsoft's Internet "
                                          "Explorer."));
        }
    } else {
        config.WriteNewsReaderExe(NewsReaderCommandLine(ReaderName, ExePath));
    }
    QString file;
    if (KeepsAFile()) {
        if (LBReaderIni->selectedItems().isEmpty()) {
            ShowMessageBox(TMessageKind::mkInformation, Caption,
                           QStringLiteral("You must select the location of the newsreader ini "
                                          "file."));
            return;
        }
        file = LBReaderIni->selectedItems().front()->text();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        ConfigureReader(ReaderName, file);
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        ShowMessageBox(TMessageKind::mkError, Caption, QString::fromUtf8(e.what()));
        return;  // the wizard stays open
    }
    QApplication::restoreOverrideCursor();
    ShowMessageBox(TMessageKind::mkInformation, Caption,
                   QStringLiteral("Parlowen has been configured for your news reader."));
    accept();
}

void TfrmWizardNewsReader::reject() {
    if (ShowMessageBox(TMessageKind::mkQuestion, Caption,
                       QStringLiteral("Are you sure you wish to Cancel Auto Configure ?")) !=
        TMessageAnswer::maYes) {
        return;
    }
    AbandonSearch();
    QDialog::reject();
}
