// The filter's word files and option fields in the test's own program home.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Config.h"
#include "FileModes.h"
#include "FilterSettings.h"
#include "FirstRun.h"
#include "NNTPFilter.h"
#include "ScriptedMessageBoxes.h"

namespace {

class FilterSettings : public ::testing::Test {
protected:
    void SetUp() override { PrepareFirstRun(); }

    static void WriteFile(const char* name, const QByteArray& bytes) {
        QFile file(FilterFilePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray FileBytes(const char* name) {
        QFile file(FilterFilePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static TOptionsData Stored() {
        TOptionsData options = TOptionsData::Zero();
        TNNTPConfig().ReadOptions(options);
        return options;
    }
    static void Store(int enabled, int lines, int days, int limit) {
        TOptionsData options = Stored();
        options.FilterEnabled = static_cast<uint8_t>(enabled);
        options.FilterMaxLines = lines;
        options.FilterMaxDays = days;
        options.ArticleLimit = limit;
        TNNTPConfig().WriteOptions(options);
    }
};

TXOverRecord Record(const QByteArray& subject) {
    TXOverRecord record;
    record.Number = "1";
    record.Subject = subject;
    record.Lines = "10";
    return record;
}

}  // namespace

TEST_F(FilterSettings, LoadingTheFilterTakesTheFirstLineOfEachWordFileAndTheLimits) {
    WriteFile(FilterExcludeFile, "spam  ham\r\nnot this line\r\n");
    WriteFile(FilterIncludeFile, "linux\n");
    Store(1, 100, 7, 0);
    TNNTPFilter filter;
    filter.SetCaseSensitive(true);
    LoadFilter(filter, Stored());
    EXPECT_TRUE(filter.FilteringEnabled());
    EXPECT_FALSE(filter.CaseSensitive());
    EXPECT_EQ(filter.DiscardContaining(), QStringLiteral("SPAM HAM"));  // one blank apart
    EXPECT_EQ(filter.DiscardNotContaining(), QStringLiteral("LINUX"));
    EXPECT_EQ(filter.MaxArticleLines(), 100);
    EXPECT_EQ(filter.DiscardOlderThan(), 7);
    EXPECT_FALSE(filter.Accepts(Record("Linux spam ")));
    EXPECT_TRUE(filter.Accepts(Record("linux news")));
    EXPECT_FALSE(filter.Accepts(Record("this line")));  // the second line is not used

    // The exclude file emptied, and the include file removed: the next download in the same run
    // excludes nothing and asks for no word.
    WriteFile(FilterExcludeFile, "");
    QFile::remove(FilterFilePath(FilterIncludeFile));
    LoadFilter(filter, Stored());
    EXPECT_TRUE(filter.Accepts(Record("spam offer")));
    EXPECT_TRUE(filter.Accepts(Record("windows")));
    WriteFile(FilterExcludeFile, "spam\r\n");
    LoadFilter(filter, Stored());
    EXPECT_FALSE(filter.Accepts(Record("spam offer")));

    Store(0, 5, 5, 0);  // filtering off changes nothing else
    LoadFilter(filter, Stored());
    EXPECT_FALSE(filter.FilteringEnabled());
    EXPECT_EQ(filter.MaxArticleLines(), 100);
    EXPECT_TRUE(filter.Accepts(Record("spam offer")));
}

TEST_F(FilterSettings, TheDialogFieldsShowTheStoredSettingsAndSaveThemBack) {
    Store(1, 0, 14, 25);
    WriteFile(FilterExcludeFile, "spam\r\nham\r\n");
    WriteFile(FilterIncludeFile, "linux\r\n");
    TFilterFields fields;
    fields.FilterLongerThan = QStringLiteral("as before");  // a zero limit leaves its field
    ReadFilterFields(fields);
    EXPECT_TRUE(fields.EnableFiltering);
    EXPECT_EQ(fields.FilterLongerThan, QStringLiteral("as before"));
    EXPECT_EQ(fields.FilterOlderThan, QStringLiteral("14"));
    EXPECT_EQ(fields.Ignore, (QStringList{QStringLiteral("spam"), QStringLiteral("ham")}));
    EXPECT_EQ(fields.Accept, QStringList{QStringLiteral("linux")});
    EXPECT_TRUE(fields.ArticleLimitChecked);
    EXPECT_EQ(fields.ArticleLimit, QStringLiteral("25"));

    TScriptedMessageBoxes boxes;
    fields.EnableFiltering = false;
    fields.FilterLongerThan = QStringLiteral(" 200 ");
    fields.FilterOlderThan = QString();  // blank: the stored value stays
    fields.Ignore = QStringList{QStringLiteral("offer")};
    fields.Accept = QStringList();
    fields.ArticleLimit = QStringLiteral("lots");
    const TFilterSaveResult result = SaveFilterFields(fields);
    EXPECT_EQ(result.Error, TFilterFieldError::ffeNone);
    EXPECT_TRUE(result.WordsSaved);
    EXPECT_TRUE(boxes.Shown().empty());
    const TOptionsData saved = Stored();
    EXPECT_EQ(saved.FilterEnabled, 0);
    EXPECT_EQ(saved.FilterMaxLines, 200);
    EXPECT_EQ(saved.FilterMaxDays, 14);
    EXPECT_EQ(saved.ArticleLimit, 50);
    EXPECT_EQ(fields.ArticleLimit, QStringLiteral("50"));
    EXPECT_EQ(FileBytes(FilterExcludeFile), "offer\r\n");
    EXPECT_EQ(FileBytes(FilterIncludeFile), "");

    fields.ArticleLimitChecked = false;
    EXPECT_EQ(SaveFilterFields(fields).Error, TFilterFieldError::ffeNone);
    EXPECT_EQ(Stored().ArticleLimit, 0);
}

TEST_F(FilterSettings, ALimitThatIsNoCountIsNamedAndNothingIsSaved) {
    struct TCase {
        QString LongerThan;
        QString OlderThan;
        TFilterFieldError Error;
        QString Text;
    };
    const std::vector<TCase> cases = {
        {QStringLiteral("ten"), QStringLiteral("7"), TFilterFieldError::ffeLongerThan,
         QStringLiteral("Parlowen could not accept a filter. Please check the longer than field.")},
        {QStringLiteral("-5"), QString(), TFilterFieldError::ffeLongerThan,
         QStringLiteral("Parlowen could not accept a filter. Please check the longer than field.")},
        {QStringLiteral("100"), QStringLiteral("7 days"), TFilterFieldError::ffeOlderThan,
         QStringLiteral("Parlowen could not accept a filter. Please check the days old field.")},
    };
    Store(1, 10, 3, 0);
    WriteFile(FilterExcludeFile, "kept\r\n");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        TScriptedMessageBoxes boxes;
        TFilterFields fields;
        fields.FilterLongerThan = c.LongerThan;
        fields.FilterOlderThan = c.OlderThan;
        fields.Ignore = QStringList{QStringLiteral("changed")};
        fields.ArticleLimitChecked = true;
        fields.ArticleLimit = QStringLiteral("9");
        const TFilterSaveResult result = SaveFilterFields(fields);
        EXPECT_EQ(result.Error, c.Error);
        EXPECT_EQ(FilterFieldMessage(result.Error), c.Text);
        EXPECT_TRUE(boxes.Shown().empty());  // telling the user is the dialog's part
        const TOptionsData stored = Stored();
        EXPECT_EQ(stored.FilterMaxLines, 10);
        EXPECT_EQ(stored.FilterMaxDays, 3);
        EXPECT_EQ(stored.ArticleLimit, 0);
        EXPECT_EQ(FileBytes(FilterExcludeFile), "kept\r\n");
    }
}

TEST_F(FilterSettings, WordFilesThatCannotBeReadOrWrittenLoseNothingSilently) {
    // Unreadable exclude file: both memos keep what they held.
    ASSERT_TRUE(QDir().mkpath(FilterFilePath(FilterExcludeFile)));  // a directory, not a file
    WriteFile(FilterIncludeFile, "linux\r\n");
    TFilterFields fields;
    fields.Ignore = QStringList{QStringLiteral("old ignore")};
    fields.Accept = QStringList{QStringLiteral("old accept")};
    ReadFilterFields(fields);
    EXPECT_EQ(fields.Ignore, QStringList{QStringLiteral("old ignore")});
    EXPECT_EQ(fields.Accept, QStringList{QStringLiteral("old accept")});

    // Unwritable: said in the result, and the option fields are saved all the same.
    fields.FilterLongerThan = QStringLiteral("42");
    const TFilterSaveResult result = SaveFilterFields(fields);
    EXPECT_EQ(result.Error, TFilterFieldError::ffeNone);
    EXPECT_FALSE(result.WordsSaved);
    EXPECT_TRUE(
        result.WordsProblem.startsWith(QStringLiteral("Parlowen could not save the filter words")));
    EXPECT_EQ(Stored().FilterMaxLines, 42);
    EXPECT_EQ(FileBytes(FilterIncludeFile), "linux\r\n");  // the second file is not touched
}

TEST_F(FilterSettings, WordFilesAreTheUsersAlone) {
    const TScopedUmask umask(022);
    const QString path = FilterFilePath(FilterExcludeFile);
    ASSERT_TRUE(WriteFilterWordFile(path, {QStringLiteral("spam")}));
    EXPECT_EQ(FileMode(path), 0600);
}
