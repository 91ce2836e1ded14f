// TfrmGroupsShoppingTrolly: the subscription dialog. It shows every group of the group list, or
// only the subscribed ones, filters the names by a text as the user types, and marks groups
// subscribed or not. The list is (re)loaded from the server through the group list window, and
// groups created since the last load are added with "Check for New Groups". Marks change in
// memory only: OK writes them to the group list file, Close forgets them.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <functional>
#include <memory>

#include "Fat.h"
#include "GroupListJob.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTimer;
class QTreeView;
class TfrmConnect;
class TfrmList;
class TGroupChoiceModel;

class TfrmGroupsShoppingTrolly : public QDialog {
public:
    // A row's mark, as the list's model gives it for column 0.
    static constexpr int SubscribedRole = Qt::UserRole + 1;

    explicit TfrmGroupsShoppingTrolly(QWidget* parent = nullptr);
    ~TfrmGroupsShoppingTrolly() override;

    QTabBar* TabControl;
    QTreeView* srcList;
    QLabel* Label1;
    QLineEdit* txtFilter;
    QTimer* tmrFilter;
    QPushButton* btnSubscribe;
    QPushButton* btnUnSubScribe;
    QPushButton* btnReloadGroups;
    QPushButton* btnNewGroups;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

    // The window a (re)load runs in; set by the caller, or one of the dialog's own.
    TfrmList* ListForm = nullptr;
    // The dialog that brings a dial-up connection up for the new-groups check; set by the caller.
    TfrmConnect* ConnectForm = nullptr;
    // Opens the help; the Help button is disabled while it is unset.
    std::function<void()> OnHelp;

    // The groups created on the server since the list was loaded.
    TGroupListJob NewGroupsJob;

    // 0: all names (filtered by the text), 1: the subscribed names.
    int ViewMode = 0;
    TFat GroupList;
    QPixmap SubscribedGlyph;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormActivate();
    void FirstTimeLoad(bool stampListDate);
    void TabControlChange(int index);
    void txtFilterChange();
    void tmrFilterTimer();
    void btnSubscribeClick();
    void btnUnSubScribeClick();
    void srcListDblClick();
    void btnReloadGroupsClick();
    void btnNewGroupsClick();
    void btnOKClick();
    void btnHelpClick();

    QList<int> SelectedRows() const;
    void SetRowCount(int count);
    void AfterUnsubscribe();
    void ClearFilterText();
    void ShowAllTab();
    void SetFilterEnabled(bool enabled);
    TfrmList& LoadForm();

    TGroupChoiceModel* FModel;
    std::unique_ptr<TfrmList> FOwnListForm;
};
