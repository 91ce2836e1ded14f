// The filters dialog on the offscreen platform, over the test's own registry and word files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Config.h"
#include "Filters.h"
#include "FirstRun.h"
#include "ScriptedMessageBoxes.h"
#include "WordMemo.h"

namespace {

QColor AppColour(QPalette::ColorGroup group, QPalette::ColorRole role) {
    return QApplication::palette().color(group, role);
}

class FiltersDialogTest : public ::testing::Test {
protected:
    void SetUp() override { PrepareFirstRun(); }

    static void Store(int enabled, int lines, int days, int limit) {
        TOptionsData options = Stored();
        options.FilterEnabled = static_cast<uint8_t>(enabled);
        options.FilterMaxLines = lines;
        options.FilterMaxDays = days;
        options.ArticleLimit = limit;
        TNNTPConfig().WriteOptions(options);
    }
    static TOptionsData Stored() {
        TOptionsData options = TOptionsData::Zero();
        TNNTPConfig().ReadOptions(options);
        return options;
    }
    static void WriteFile(const char* name, const QByteArray& bytes) {
        QFile file(FilterFilePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray FileBytes(const char* name) {
        QFile file(FilterFilePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The stored record and both word files, to tell that nothing was saved.
    static QByteArray Saved() {
        const TOptionsData::TBytes bytes = Stored().Serialize();
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), TOptionsData::Size) +
               FileBytes(FilterExcludeFile) + '|' + FileBytes(FilterIncludeFile);
    }

    // The enabling rule's look of every control it governs.
    void ExpectFilteringControls(bool on) {
        for (QWidget* field :
             std::initializer_list<QWidget*>{Form.memoIgnore, Form.txtFilterLongerThan,
                                             Form.txtFilterOlderThan, Form.memoAccept}) {
            SCOPED_TRACE(field->objectName().toStdString());
            EXPECT_EQ(field->isEnabled(), on);
            EXPECT_EQ(field->palette().color(QPalette::Base),
                      AppColour(QPalette::Active, on ? QPalette::Base : QPalette::Button));
        }
        for (QWidget* caption : std::initializer_list<QWidget*>{
                 Form.gbDontDownload, Form.gbOnlyDownload, Form.lblContaining, Form.lblLongerThan,
                 Form.lblLines, Form.lblMoreThan, Form.lblDaysOld}) {
            SCOPED_TRACE(caption->objectName().toStdString());
            EXPECT_EQ(caption->isEnabled(), on);
            EXPECT_EQ(caption->palette().color(QPalette::WindowText),
                      on ? AppColour(QPalette::Active, QPalette::WindowText)
                         : AppColour(QPalette::Disabled, QPalette::WindowText));
        }
        // The article limit has a rule of its own.
        EXPECT_TRUE(Form.lblArticle->isEnabled());
        EXPECT_EQ(Form.lblArticle->palette().color(QPalette::WindowText),
                  AppColour(QPalette::Active, QPalette::WindowText));
    }
    void ExpectArticleLimitField(bool on) {
        EXPECT_EQ(Form.txtArticleLimit->isEnabled(), on);
        EXPECT_EQ(Form.txtArticleLimit->palette().color(QPalette::Base),
                  AppColour(QPalette::Active, on ? QPalette::Base : QPalette::Button));
    }

    TScriptedMessageBoxes Boxes;
    TfrmFilters Form;
};

}  // namespace

TEST_F(FiltersDialogTest, ActivationShowsTheStoredOptionsAndWordFiles) {
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("News Download Filters"));
    EXPECT_EQ(Form.cbEnableFiltering->text(), QStringLiteral("Enable Filtering"));
    EXPECT_EQ(Form.gbDontDownload->title(), QStringLiteral("Don't Download Articles"));
    EXPECT_EQ(Form.gbOnlyDownload->title(), QStringLiteral("Only Download Articles Containing"));
    EXPECT_EQ(Form.cbArticleLimit->text(), QStringLiteral("Limit group downloads to "));
    EXPECT_EQ(Form.lblArticle->text(), QStringLiteral("articles."));
    EXPECT_EQ(Form.Button2->text(), QStringLiteral("Cancel"));

    // All zero: nothing checked, and a zero limit leaves what its field showed.
    Form.txtFilterLongerThan->setText(QStringLiteral("as before"));
    Form.open();
    EXPECT_FALSE(Form.cbEnableFiltering->isChecked());
    ExpectFilteringControls(false);
    EXPECT_EQ(Form.txtFilterLongerThan->text(), QStringLiteral("as before"));
    EXPECT_EQ(Form.txtFilterOlderThan->text(), QString());
    EXPECT_TRUE(Form.memoIgnore->Lines().isEmpty());
    EXPECT_FALSE(Form.cbArticleLimit->isChecked());
    ExpectArticleLimitField(false);
    Form.reject();

    Store(1, 200, 14, 25);
    WriteFile(FilterExcludeFile, "spam ham\r\nsecond line\r\n");
    WriteFile(FilterIncludeFile, "linux\r\n");
    Form.open();
    EXPECT_TRUE(Form.cbEnableFiltering->isChecked());
    ExpectFilteringControls(true);
    EXPECT_EQ(Form.txtFilterLongerThan->text(), QStringLiteral("200"));
    EXPECT_EQ(Form.txtFilterOlderThan->text(), QStringLiteral("14"));
    EXPECT_EQ(Form.memoIgnore->Lines(),
              (QStringList{QStringLiteral("spam ham"), QStringLiteral("second line")}));
    EXPECT_EQ(Form.memoAccept->Lines(), QStringList{QStringLiteral("linux")});
    EXPECT_TRUE(Form.cbArticleLimit->isChecked());
    ExpectArticleLimitField(true);
    EXPECT_EQ(Form.txtArticleLimit->text(), QStringLiteral("25"));
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(FiltersDialogTest, AWordFileThatCannotBeReadKeepsTheMemosAsTheyWere) {
    ASSERT_TRUE(QDir().mkpath(FilterFilePath(FilterExcludeFile)));  // a directory, not a file
    WriteFile(FilterIncludeFile, "linux\r\n");
    Form.memoIgnore->SetLines({QStringLiteral("old ignore")});
    Form.memoAccept->SetLines({QStringLiteral("old accept")});
    Form.open();
    EXPECT_EQ(Form.memoIgnore->Lines(), QStringList{QStringLiteral("old ignore")});
    EXPECT_EQ(Form.memoAccept->Lines(), QStringList{QStringLiteral("old accept")});
}

TEST_F(FiltersDialogTest, TheCheckBoxesEnableTheirControls) {
    Form.open();
    Form.cbEnableFiltering->click();
    EXPECT_TRUE(Form.cbEnableFiltering->isChecked());
    ExpectFilteringControls(true);
    ExpectArticleLimitField(false);  // not part of the filtering's rule

    Form.cbArticleLimit->click();
    ExpectArticleLimitField(true);
    Form.cbEnableFiltering->click();
    ExpectFilteringControls(false);
    ExpectArticleLimitField(true);
    Form.cbArticleLimit->click();
    ExpectArticleLimitField(false);
}

TEST_F(FiltersDialogTest, ALimitThatIsNoNumberIsToldWithTheFocusOnItAndNothingIsSaved) {
    struct TCase {
        QLineEdit* TfrmFilters::*Field;
        const char* Text;
    };
    const TCase cases[] = {
        {&TfrmFilters::txtFilterLongerThan,
         "Parlowen could not accept a filter. Please check the longer than field."},
        {&TfrmFilters::txtFilterOlderThan,
         "Parlowen could not accept a filter. Please check the days old field."},
    };
    Store(1, 10, 3, 0);
    WriteFile(FilterExcludeFile, "kept\r\n");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TScriptedMessageBoxes boxes;
        const QByteArray before = Saved();
        Form.open();
        QLineEdit* field = Form.*c.Field;
        field->setText(QStringLiteral("ten"));
        Form.memoIgnore->SetLines({QStringLiteral("changed")});
        Form.cbArticleLimit->click();
        Form.txtArticleLimit->setText(QStringLiteral("9"));
        Form.txtArticleLimit->setFocus();
        Form.btnOK->click();
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].Kind, TMessageKind::mkInformation);
        EXPECT_EQ(boxes.Shown()[0].Caption, QStringLiteral("Parlowen"));
        EXPECT_EQ(boxes.Shown()[0].Text, QString::fromLatin1(c.Text));
        EXPECT_TRUE(Form.isVisible());
        EXPECT_EQ(Form.focusWidget(), field);
        EXPECT_EQ(Saved(), before);
        Form.reject();
    }
}

TEST_F(FiltersDialogTest, OKSavesEverythingAndALimitThatIsNoNumberBecomesFifty) {
    Form.open();
    Form.cbEnableFiltering->click();
    Form.txtFilterLongerThan->setText(QStringLiteral(" 150 "));
    Form.txtFilterOlderThan->setText(QStringLiteral("7"));
    Form.memoIgnore->SetLines({QStringLiteral("spam"), QStringLiteral("more")});
    Form.memoAccept->SetLines({QStringLiteral("linux")});
    Form.cbArticleLimit->click();
    Form.txtArticleLimit->setText(QStringLiteral("lots"));
    Form.btnOK->click();
    EXPECT_FALSE(Form.isVisible());
    EXPECT_EQ(Form.result(), QDialog::Accepted);
    EXPECT_EQ(Form.txtArticleLimit->text(), QStringLiteral("50"));
    const TOptionsData stored = Stored();
    EXPECT_EQ(stored.FilterEnabled, 1);
    EXPECT_EQ(stored.FilterMaxLines, 150);
    EXPECT_EQ(stored.FilterMaxDays, 7);
    EXPECT_EQ(stored.ArticleLimit, 50);
    EXPECT_EQ(FileBytes(FilterExcludeFile), "spam\r\nmore\r\n");
    EXPECT_EQ(FileBytes(FilterIncludeFile), "linux\r\n");
    EXPECT_TRUE(Boxes.Shown().empty());
}

TEST_F(FiltersDialogTest, CancelSavesNothing) {
    Store(1, 10, 3, 20);
    WriteFile(FilterExcludeFile, "kept\r\n");
    const QByteArray before = Saved();
    Form.open();
    Form.cbEnableFiltering->click();
    Form.txtFilterLongerThan->setText(QStringLiteral("99"));
    Form.memoIgnore->SetLines({QStringLiteral("changed")});
    Form.cbArticleLimit->click();
    Form.Button2->click();
    EXPECT_FALSE(Form.isVisible());
    EXPECT_EQ(Form.result(), QDialog::Rejected);
    EXPECT_EQ(Saved(), before);
}

TEST_F(FiltersDialogTest, TheMemosTakeNoNewLineFromEnterAndAtMostTheirLength) {
    Form.open();
    Form.memoIgnore->setFocus();
    Form.memoIgnore->insertPlainText(QStringLiteral("spam"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(Form.memoIgnore, &enter);
    EXPECT_EQ(Form.memoIgnore->toPlainText(), QStringLiteral("spam"));
    EXPECT_FALSE(Form.isVisible());  // Enter went to the dialog's default button, OK
    EXPECT_EQ(FileBytes(FilterExcludeFile), "spam\r\n");

    Form.open();
    Form.memoAccept->SetLines({QString(TWordMemo::MaxLength - 2, u'a')});
    Form.memoAccept->moveCursor(QTextCursor::End);
    Form.memoAccept->insertPlainText(QStringLiteral("bcdef"));
    EXPECT_EQ(Form.memoAccept->toPlainText(), QString(TWordMemo::MaxLength - 2, u'a') + "bc");
    // A word file written elsewhere is shown whole; the limit is on what is typed.
    const QString longer(TWordMemo::MaxLength + 100, u'x');
    Form.memoAccept->SetLines({longer});
    EXPECT_EQ(Form.memoAccept->toPlainText(), longer);
}
