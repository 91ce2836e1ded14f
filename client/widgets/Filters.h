// TfrmFilters ("News Download Filters"): edits the download filter's options and word files.
// Shows what is stored each time it opens; OK checks the limits and saves, Cancel saves nothing.
#pragma once

#include <QDialog>

#include "FilterSettings.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TWordMemo;

class TfrmFilters : public QDialog {
public:
    explicit TfrmFilters(QWidget* parent = nullptr);

    QCheckBox* cbEnableFiltering;
    QGroupBox* gbDontDownload;
    QLabel* lblContaining;
    TWordMemo* memoIgnore;
    QLabel* lblLongerThan;
    QLineEdit* txtFilterLongerThan;
    QLabel* lblLines;
    QLabel* lblMoreThan;
    QLineEdit* txtFilterOlderThan;
    QLabel* lblDaysOld;
    QGroupBox* gbOnlyDownload;
    TWordMemo* memoAccept;
    QCheckBox* cbArticleLimit;
    QLineEdit* txtArticleLimit;
    QLabel* lblArticle;
    QPushButton* btnOK;
    QPushButton* Button2;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormActivate();
    void cbEnableFilteringClick();
    void cbArticleLimitClick();
    void btnOKClick();
    void Button2Click();
    TFilterFields Fields() const;
    void ShowFields(const TFilterFields& fields);
};
