// TfrmSetupWizard ("Setup Wizard"): asks a new user for what the program cannot work without —
// the upstream server and how the internet is reached — and offers the news reader wizard. Finish
// stores a new options record; Cancel stores nothing.
#pragma once

#include <QDialog>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TRasDial;
class TWizardController;
class TfrmWizardNewsReader;

class TfrmSetupWizard : public QDialog {
public:
    explicit TfrmSetupWizard(QWidget* parent = nullptr);
    ~TfrmSetupWizard() override;

    QWidget* pnlPage1;
    QWidget* pnlPage2;
    QWidget* pnlPage3;
    QWidget* pnlPage4;
    QLineEdit* txtHostAddress;
    QRadioButton* rbManually;
    QRadioButton* rbLAN;
    QRadioButton* rbModem;
    QComboBox* lstConnectionTypes;
    QPushButton* btnServerAdd;
    QPushButton* btnServerProperties;
    QPushButton* btnSearchAndConfigure;
    QPushButton* btnPrevious;
    QPushButton* btnNext;
    QPushButton* btnCancel;
    TRasDial* RasDial;

    // Set by the program once the forms exist.
    TfrmWizardNewsReader* WizardNewsReader = nullptr;

    int CurrentPage() const;
    int ConnectMethod() const { return FMethod; }

    // Cancel, Escape and the close box.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetMethod(int method);
    void ShowButtons();
    void btnNextClick();
    void btnPreviousClick();
    void btnSearchAndConfigureClick();
    bool FinishChecks();

    std::unique_ptr<TWizardController> FController;
    int FMethod = 0;
};
