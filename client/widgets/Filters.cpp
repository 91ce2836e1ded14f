#include "Filters.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "MessageBox.h"
#include "WordMemo.h"

namespace {

const QString Caption = QStringLiteral("Parlowen");

// The system colours the dialog draws with, taken from the application's palette: the window
// colour behind text that can be edited, the button face behind text that cannot, and the text
// colours of labels that apply and of labels that do not.
QColor WindowColour() {
    return QApplication::palette().color(QPalette::Active, QPalette::Base);
}
QColor ButtonFaceColour() {
    return QApplication::palette().color(QPalette::Active, QPalette::Button);
}
QColor WindowTextColour() {
    return QApplication::palette().color(QPalette::Active, QPalette::WindowText);
}
QColor GreyTextColour() {
    return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
}

void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);  // in every state, so a disabled field shows it too
    widget->setPalette(palette);
}

// An edit or memo: usable with the window colour behind it, or not with the button face.
void SetField(QWidget* field, bool enabled) {
    field->setEnabled(enabled);
    SetColour(field, QPalette::Base, enabled ? WindowColour() : ButtonFaceColour());
}

QLineEdit* NumberField(const char* name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setMaximumWidth(60);
    return field;
}

QLabel* Label(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

}  // namespace

TfrmFilters::TfrmFilters(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmFilters"));
    setWindowTitle(QStringLiteral("News Download Filters"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    cbEnableFiltering = new QCheckBox(QStringLiteral("Enable Filtering"), this);
    cbEnableFiltering->setObjectName(QStringLiteral("cbEnableFiltering"));

    gbDontDownload = new QGroupBox(QStringLiteral("Don't Download Articles"), this);
    gbDontDownload->setObjectName(QStringLiteral("gbDontDownload"));
    lblContaining = Label("lblContaining", QStringLiteral("Containing the words"), gbDontDownload);
    memoIgnore = new TWordMemo(QStringLiteral("memoIgnore"), gbDontDownload);
    lblLongerThan = Label("lblLongerThan", QStringLiteral("Longer than"), gbDontDownload);
    txtFilterLongerThan = NumberField("txtFilterLongerThan", gbDontDownload);
    lblLines = Label("lblLines", QStringLiteral("lines."), gbDontDownload);
    lblMoreThan = Label("lblMoreThan", QStringLiteral("More than"), gbDontDownload);
    txtFilterOlderThan = NumberField("txtFilterOlderThan", gbDontDownload);
    lblDaysOld = Label("lblDaysOld", QStringLiteral("days old."), gbDontDownload);
    auto* limits = new QGridLayout;
    limits->addWidget(lblLongerThan, 0, 0);
    limits->addWidget(txtFilterLongerThan, 0, 1);
    limits->addWidget(lblLines, 0, 2);
    limits->addWidget(lblMoreThan, 1, 0);
    limits->addWidget(txtFilterOlderThan, 1, 1);
    limits->addWidget(lblDaysOld, 1, 2);
    limits->setColumnStretch(3, 1);
    auto* ignore = new QVBoxLayout(gbDontDownload);
    ignore->addWidget(lblContaining);
    ignore->addWidget(memoIgnore);
    ignore->addLayout(limits);

    gbOnlyDownload = new QGroupBox(QStringLiteral("Only Download Articles Containing"), this);
    gbOnlyDownload->setObjectName(QStringLiteral("gbOnlyDownload"));
    memoAccept = new TWordMemo(QStringLiteral("memoAccept"), gbOnlyDownload);
    auto* accept = new QVBoxLayout(gbOnlyDownload);
    accept->addWidget(memoAccept);

    cbArticleLimit = new QCheckBox(QStringLiteral("Limit group downloads to "), this);
    cbArticleLimit->setObjectName(QStringLiteral("cbArticleLimit"));
    txtArticleLimit = NumberField("txtArticleLimit", this);
    lblArticle = Label("lblArticle", QStringLiteral("articles."), this);
    auto* limit = new QHBoxLayout;
    limit->addWidget(cbArticleLimit);
    limit->addWidget(txtArticleLimit);
    limit->addWidget(lblArticle);
    limit->addStretch();

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(Button2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cbEnableFiltering);
    layout->addWidget(gbDontDownload, 2);
    layout->addWidget(gbOnlyDownload, 1);
    layout->addLayout(limit);
    layout->addLayout(buttons);

    connect(cbEnableFiltering, &QCheckBox::clicked, this, &TfrmFilters::cbEnableFilteringClick);
    connect(cbArticleLimit, &QCheckBox::clicked, this, &TfrmFilters::cbArticleLimitClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmFilters::btnOKClick);
    connect(Button2, &QPushButton::clicked, this, &TfrmFilters::Button2Click);
}

void TfrmFilters::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
}

TFilterFields TfrmFilters::Fields() const {
    TFilterFields fields;
    fields.EnableFiltering = cbEnableFiltering->isChecked();
    fields.FilterLongerThan = txtFilterLongerThan->text();
    fields.FilterOlderThan = txtFilterOlderThan->text();
    fields.Ignore = memoIgnore->Lines();
    fields.Accept = memoAccept->Lines();
    fields.ArticleLimitChecked = cbArticleLimit->isChecked();
    fields.ArticleLimit = txtArticleLimit->text();
    return fields;
}

void TfrmFilters::ShowFields(const TFilterFields& fields) {
    cbEnableFiltering->setChecked(fields.EnableFiltering);
    txtFilterLongerThan->setText(fields.FilterLongerThan);
    txtFilterOlderThan->setText(fields.FilterOlderThan);
    memoIgnore->SetLines(fields.Ignore);
    memoAccept->SetLines(fields.Accept);
    cbArticleLimit->setChecked(fields.ArticleLimitChecked);
    txtArticleLimit->setText(fields.ArticleLimit);
}

void TfrmFilters::FormActivate() {
    // Starts from what the controls show: a zero limit and a word file that cannot be read leave
    // their field as it was.
    TFilterFields fields = Fields();
    try {
        ReadFilterFields(fields);
    } catch (const std::exception& e) {
        ShowMessageBox(TMessageKind::mkError, Caption,
                       QStringLiteral("Parlowen could not read its filter settings: %1")
                           .arg(QString::fromUtf8(e.what())));
    }
    ShowFields(fields);
    cbEnableFilteringClick();
    cbArticleLimitClick();
}

void TfrmFilters::cbEnableFilteringClick() {
    const bool on = cbEnableFiltering->isChecked();
    for (QWidget* field : std::initializer_list<QWidget*>{memoIgnore, txtFilterLongerThan,
                                                          txtFilterOlderThan, memoAccept}) {
        SetField(field, on);
    }
    const QColor text = on ? WindowTextColour() : GreyTextColour();
    for (QWidget* caption :
         std::initializer_list<QWidget*>{gbDontDownload, gbOnlyDownload, lblContaining,
                                         lblLongerThan, lblLines, lblMoreThan, lblDaysOld}) {
        caption->setEnabled(on);
        SetColour(caption, QPalette::WindowText, text);
    }
}

void TfrmFilters::cbArticleLimitClick() {
    SetField(txtArticleLimit, cbArticleLimit->isChecked());
}

void TfrmFilters::btnOKClick() {
    TFilterFields fields = Fields();
    TFilterSaveResult result;
    try {
        result = SaveFilterFields(fields);
    } catch (const std::exception& e) {
        ShowMessageBox(TMessageKind::mkError, Caption,
                       QStringLiteral("Parlowen could not save the filters: %1")
                           .arg(QString::fromUtf8(e.what())));
        return;
    }
    if (result.Error != TFilterFieldError::ffeNone) {
        ShowMessageBox(TMessageKind::mkInformation, Caption, FilterFieldMessage(result.Error));
        (result.Error == TFilterFieldError::ffeLongerThan ? txtFilterLongerThan
                                                          : txtFilterOlderThan)
            ->setFocus();
        return;
    }
    txtArticleLimit->setText(fields.ArticleLimit);  // 50 when what was typed was no number
    if (!result.WordsSaved) {
        ShowMessageBox(TMessageKind::mkWarning, Caption, result.WordsProblem);
    }
    accept();
}

void TfrmFilters::Button2Click() {
    reject();  // nothing is saved
}
