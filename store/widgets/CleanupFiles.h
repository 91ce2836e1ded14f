// TfrmCleanupFiles ("Clean Up Files"): empties the store, its articles or the reply queue, and
// deletes old articles, each after a question; and holds how many days articles are kept, which
// each download applies after it. The caller reloads its group list once the dialog closes.
#pragma once

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmCleanupFiles : public QDialog {
public:
    explicit TfrmCleanupFiles(QWidget* parent = nullptr);

    QPushButton* btnPurgeAll;
    QLabel* lblPurgeAll;
    QPushButton* btnPurgeArticles;
    QLabel* lblPurgeArticles;
    QPushButton* btnPurgeReplies;
    QLabel* lblPurgeReplies;
    QPushButton* btnDeleteOldArticles;
    QLabel* lblKeepArticles;
    QLineEdit* txtKeepDays;
    QLabel* lblDays;
    QPushButton* btnClose;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormActivate();
    void btnPurgeAllClick();
    void btnPurgeArticlesClick();
    void btnPurgeRepliesClick();
    void btnDeleteOldArticlesClick();
    void btnCloseClick();
    // The days in the field when they are a whole number from `least` on; otherwise says so,
    // puts the focus on the field and gives nothing.
    std::optional<int> KeepDays(int least);
    // Tells the user about replies that stayed in the queue.
    void ReportKeptReplies(int kept);
};
