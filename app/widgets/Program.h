// The program's forms, created in a fixed order behind the splash screen and freed in the
// opposite order.
#pragma once

#include <QStringList>
#include <memory>

#include "AboutBox.h"
#include "ArticleDownload.h"
#include "ArticleSend.h"
#include "CleanupFiles.h"
#include "Connect.h"
#include "Days.h"
#include "Filters.h"
#include "GroupList.h"
#include "GroupsShoppingTrolly.h"
#include "HiddenForm.h"
#include "MainWindow.h"
#include "Options.h"
#include "Schedule.h"
#include "SetupWizard.h"
#include "SplashScreen.h"
#include "WizardNewsReader.h"

class TProgram {
public:
    TProgram();
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    // Creates every form, shows the splash screen while it does, and shows the main window
    // unless the program starts in the tray. The splash screen closes once the message loop runs.
    void CreateForms();

    // The forms' object names in the order they were created.
    const QStringList& CreatedForms() const { return FCreated; }

    std::unique_ptr<TfrmHidden> frmHidden;
    std::unique_ptr<TfrmMain> frmMain;
    std::unique_ptr<TfrmSplash> frmSplash;
    std::unique_ptr<TfrmGroupsShoppingTrolly> frmGroupsShoppingTrolly;
    std::unique_ptr<TfrmList> frmList;
    std::unique_ptr<TfrmOptions> frmOptions;
    std::unique_ptr<TfrmSchedule> frmSchedule;
    std::unique_ptr<TfrmDays> frmDays;
    std::unique_ptr<TfrmFilters> frmFilters;
    std::unique_ptr<TfrmArticleDownload> frmArticleDownload;
    std::unique_ptr<TfrmAbout> frmAbout;
    std::unique_ptr<TfrmConnect> frmConnect;
    std::unique_ptr<TfrmWizardNewsReader> frmWizardNewsReader;
    std::unique_ptr<TfrmSetupWizard> frmSetupWizard;
    std::unique_ptr<TfrmArticleSend> frmArticleSend;
    std::unique_ptr<TfrmCleanupFiles> frmCleanupFiles;

private:
    template <typename T>
    std::unique_ptr<T> CreateForm() {
        auto form = std::make_unique<T>();
        FCreated.append(form->objectName());
        return form;
    }
    void StepSplash();

    QStringList FCreated;
};
