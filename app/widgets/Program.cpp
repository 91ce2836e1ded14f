#include "Program.h"

#include "Messages.h"

TProgram::TProgram() = default;

TProgram::~TProgram() {
    frmCleanupFiles.reset();
    frmArticleSend.reset();
    frmSetupWizard.reset();
    frmWizardNewsReader.reset();
    frmConnect.reset();
    frmAbout.reset();
    frmArticleDownload.reset();
    frmFilters.reset();
    frmList.reset();
    frmOptions.reset();
    frmDays.reset();
    frmSchedule.reset();
    frmGroupsShoppingTrolly.reset();
    frmSplash.reset();
    frmMain.reset();
    frmHidden.reset();
}

void TProgram::StepSplash() {
    SendMessage(frmSplash.get(), WM_STEPSPLASH);
}

void TProgram::CreateForms() {
    frmHidden = CreateForm<TfrmHidden>();
    frmMain = CreateForm<TfrmMain>();
    frmSplash = CreateForm<TfrmSplash>();

    // Ten forms advance the splash screen as they are created, from the subscription dialog,
    // which shows it, to the connect dialog, after which it closes. Forms of dialogs the program
    // does not have keep their step, so the bar still fills.
    frmSplash->ShowSplash();
    frmGroupsShoppingTrolly = CreateForm<TfrmGroupsShoppingTrolly>();
    frmMain->GroupsShoppingTrolly = frmGroupsShoppingTrolly.get();
    frmGroupsShoppingTrolly->OnHelp = [this] { frmMain->mnuHelpTopics->trigger(); };
    StepSplash();
    frmList = CreateForm<TfrmList>();
    frmGroupsShoppingTrolly->ListForm = frmList.get();
    StepSplash();
    frmOptions = CreateForm<TfrmOptions>();
    frmMain->OptionsForm = frmOptions.get();
    StepSplash();
    frmSchedule = CreateForm<TfrmSchedule>();
    frmMain->Schedule = frmSchedule.get();
    StepSplash();
    frmDays = CreateForm<TfrmDays>();
    frmSchedule->Days = frmDays.get();
    StepSplash();
    StepSplash();  // status of a group list download
    frmFilters = CreateForm<TfrmFilters>();
    frmMain->Filters = frmFilters.get();
    StepSplash();
    frmArticleDownload = CreateForm<TfrmArticleDownload>();
    frmMain->ArticleDownload = frmArticleDownload.get();
    StepSplash();
    frmAbout = CreateForm<TfrmAbout>();
    frmMain->AboutBox = frmAbout.get();
    StepSplash();
    frmConnect = CreateForm<TfrmConnect>();
    frmArticleDownload->ConnectForm = frmConnect.get();
    frmList->ConnectForm = frmConnect.get();
    frmGroupsShoppingTrolly->ConnectForm = frmConnect.get();
    StepSplash();
    PostMessage(frmSplash.get(), WM_CLOSESPLASH);

    // The reply upload window's creation shows the main window unless the tray icon is on.
    frmWizardNewsReader = CreateForm<TfrmWizardNewsReader>();
    frmOptions->WizardNewsReader = frmWizardNewsReader.get();
    frmSetupWizard = CreateForm<TfrmSetupWizard>();
    frmSetupWizard->WizardNewsReader = frmWizardNewsReader.get();
    frmMain->SetupWizard = frmSetupWizard.get();
    frmArticleSend = CreateForm<TfrmArticleSend>();
    frmArticleSend->ConnectForm = frmConnect.get();
    frmMain->ArticleSend = frmArticleSend.get();
    frmMain->ShowUnlessInTray();
    frmCleanupFiles = CreateForm<TfrmCleanupFiles>();
    frmMain->CleanupFiles = frmCleanupFiles.get();
}
