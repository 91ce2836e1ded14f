// TWizardController: the page sequence of a wizard form. The pages are the form's panels with a
// "tag" property other than 0; a panel's tag is its page number. Showing a page makes it visible
// and enabled and every other page hidden and disabled.
#pragma once

#include <QList>

class QWidget;

class TWizardController {
public:
    // Collects the pages and shows page 1.
    explicit TWizardController(QWidget* form);

    void Next() { ShowPage(FCurrent + 1); }
    void Previous() { ShowPage(FCurrent - 1); }
    int PageCount() const { return static_cast<int>(FPages.size()); }
    int Current() const { return FCurrent; }
    bool IsFirst() const { return FCurrent == 1; }
    bool IsLast() const { return FCurrent == PageCount(); }
    // Pages outside 1 to PageCount do nothing.
    void ShowPage(int page);

private:
    QList<QWidget*> FPages;  // in page order
    int FCurrent = 0;
};
