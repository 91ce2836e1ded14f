// TfrmWizardNewsReader ("Auto Configure Wizard"): finds an installed newsreader, its program and
// (for readers that keep their settings in a file) that file, then has the reader-setup library
// point the reader at the local server, and keeps the program as the newsreader Parlowen starts.
// The library's slow searches run on a worker thread that a timer looks at once a second.
#pragma once

#include <QDialog>
#include <QStringList>
#include <QThread>
#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;
class TWizardController;

// One listing call of the reader-setup library, off the main thread. Mode is "List", "Exe" or
// "Ini"; a failure of the call ends the search with its message in Error.
class TSearch : public QThread {
public:
    TSearch(const QString& mode, const QString& reader) : FMode(mode), FReader(reader) {}
    QStringList Result;
    QString Error;

protected:
    void run() override;

private:
    QString FMode;
    QString FReader;
};

class TfrmWizardNewsReader : public QDialog {
public:
    explicit TfrmWizardNewsReader(QWidget* parent = nullptr);
    ~TfrmWizardNewsReader() override;

    QWidget* pnlPage1;
    QWidget* pnlPage2;
    QWidget* pnlPage3;
    QWidget* pnlPage4;
    QPushButton* BtnDetect;
    QLabel* LblDetected;
    QListWidget* LBReaders;
    QPushButton* BtnReaderExe;
    QLabel* LblReaderExe;
    QListWidget* LBReaderExe;
    QPushButton* BtnReaderIni;
    QLabel* LblReaderIni;
    QListWidget* LBReaderIni;
    QPushButton* BtnRunNewsreader;
    QPushButton* BtnPrevious;
    QPushButton* BtnNext;
    QPushButton* BtnCancel;
    QTimer* Timer1;

    QString ReaderName;
    QString ExePath;
    QString ReaderType;

    int CurrentPage() const;
    bool Searching() const { return FSearch != nullptr; }

    // Cancel, Escape and the close box.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void StartSearch(QPushButton* button, const QString& mode);
    void Timer1Timer();
    bool VerifyPanel();
    void BtnNextClick();
    void BtnPreviousClick();
    void ShowButtons();
    void ConfigureNewsReader();
    void AbandonSearch();
    bool KeepsAFile() const;

    std::unique_ptr<TWizardController> FController;
    TSearch* FSearch = nullptr;
    QPushButton* FSearchButton = nullptr;
    QListWidget* FCurrentList = nullptr;
};

// The command line that starts the reader's program: inside the desktop's terminal for a reader
// the catalogue marks "Terminal=1", else the program itself.
QString NewsReaderCommandLine(const QString& reader, const QString& program);
