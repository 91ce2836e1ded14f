/*
 * Saves, opens, filters and damages group lists kept as two files: a data file of names, each
 * ended by a zero byte, and a FAT file of one 32-bit little-endian entry per name. Each entry
 * holds the name's offset in the data file, with the subscribed mark in bit 21 and the offset's
 * own bit 21 moved up to bit 22. Helpers write raw files or build lists through TFat, and the
 * tests read the bytes back or reopen the list to compare names and marks. A list has a view that
 * follows the last SetFilter and a subscribed view that BuildSubscribed rebuilds, and the tests
 * check that marks made through either view land on the right names.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

#include "Fat.h"
#include "FirstRun.h"

namespace {

// ProgramDirectory() ends in a slash, so joining the two strings gives a path in the home.
QString InHome(const QString& file) {
    return ProgramDirectory() + file;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as "<missing>", so it never equals an empty file that
    // exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The ASSERTs return from this function on failure, so the caller's test goes on, already
    // marked as failed.
    ASSERT_EQ(file.write(content), content.size());
}

// Four little-endian bytes per value, for example 21 becomes 15 00 00 00; the torn-entry cases
// below cut such a value short.
QByteArray Entries(std::initializer_list<uint32_t> values) {
    QByteArray bytes;
    for (const uint32_t value : values) {
        char le[4];
        qToLittleEndian(value, le);
        bytes.append(le, 4);
    }
    return bytes;
}

// Rows of the current view, so the result follows the last SetFilter.
QStringList ViewNames(const TFat& fat) {
    QStringList names;
    for (int row = 0; row < fat.ViewCount(); ++row) {
        names << fat.ViewName(row);
    }
    return names;
}

QStringList SubscribedNames(TFat& fat) {
    QStringList names;
    // BuildSubscribed rebuilds the subscribed view from the current marks and returns its row
    // count, which is why the list is taken non-const.
    for (int row = 0; row < fat.BuildSubscribed(); ++row) {
        names << fat.SubscribedName(row);
    }
    return names;
}

// A saved and reopened list of the given names, with the rows in marked subscribed.
void SaveList(const QString& name, const QStringList& names, std::initializer_list<int> marked) {
    TFat fat;
    for (const QString& group : names) {
        ASSERT_TRUE(fat.Add(group));
    }
    // The filter is cleared before marking so that row numbers match positions in names.
    fat.SetFilter(QString());
    for (const int row : marked) {
        fat.SubscribeView(row);
    }
    fat.Save(name);
}

const QStringList ThreeGroups = {QStringLiteral("alt.test"), QStringLiteral("comp.lang.c"),
                                 QStringLiteral("misc.misc")};

}  // namespace

TEST(Fat, ASmallListIsStoredInTheTwoFileLayoutAndReadsBack) {
    // The names take 9, 12 and 10 bytes with their zero bytes, hence offsets 0, 9 and 21 and a
    // data file of 31 bytes; only row 1 carries the mark 0x200000.
    SaveList(GroupListPath(), ThreeGroups, {1});

    EXPECT_EQ(ReadFile(InHome("GroupListData.Dat")),
              QByteArray("alt.test\0comp.lang.c\0misc.misc\0", 31));
    EXPECT_EQ(ReadFile(InHome("GroupListData.Fat")), Entries({0, 9 | 0x200000, 21}));

    TFat fat;
    ASSERT_TRUE(fat.Open(GroupListPath()));
    EXPECT_EQ(ViewNames(fat), ThreeGroups);
    EXPECT_FALSE(fat.IsViewSubscribed(0));
    EXPECT_TRUE(fat.IsViewSubscribed(1));
    EXPECT_FALSE(fat.IsViewSubscribed(2));
    EXPECT_EQ(fat.BuildSubscribed(), 1);
    EXPECT_EQ(fat.SubscribedName(0), QStringLiteral("comp.lang.c"));
}

TEST(Fat, ListsPastTwoMebibytesKeepEveryNameAndMark) {
    // 22 bytes a name: 150,000 names make a data file of 3.3 MB.
    auto nameOf = [](int i) {
        return QStringLiteral("alt.test.group.%1").arg(i, 6, 10, QLatin1Char('0'));
    };
    auto isMarked = [](int i) { return i % 7 == 0 || i == 95326; };
    constexpr int Count = 150000;
    {
        TFat fat;
        for (int i = 0; i < Count; ++i) {
            ASSERT_TRUE(fat.Add(nameOf(i)));
        }
        fat.SetFilter(QString());
        for (int i = 0; i < Count; ++i) {
            if (isMarked(i)) {
                fat.SubscribeView(i);
            }
        }
        fat.Save(GroupListPath());
    }

    // Name 95326 is the first past 2 MiB, at offset 2,097,172 = 0x200014: its low bits stay in
    // place, the mark in bit 21, the offset's bit 21 in bit 22.
    const QByteArray entries = ReadFile(InHome("GroupListData.Fat"));
    ASSERT_EQ(entries.size(), Count * 4);
    // 95325 * 22 = 2,097,150 lies below 2 MiB (2,097,152) and 95325 is not a multiple of 7, so the
    // entry is the plain offset.
    EXPECT_EQ(qFromLittleEndian<uint32_t>(entries.constData() + 95325 * 4), 95325u * 22);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(entries.constData() + 95326 * 4), 0x00600014u);
    // Offset 2,097,194 = 0x20002A, unmarked, with its bit 21 moved up to bit 22.
    EXPECT_EQ(qFromLittleEndian<uint32_t>(entries.constData() + 95327 * 4), 0x0040002Au);

    TFat fat;
    ASSERT_TRUE(fat.Open(GroupListPath()));
    ASSERT_EQ(fat.ViewCount(), Count);
    int marked = 0;
    for (int i = 0; i < Count; ++i) {
        ASSERT_EQ(fat.ViewName(i), nameOf(i)) << i;
        ASSERT_EQ(fat.IsViewSubscribed(i), isMarked(i)) << i;
        marked += isMarked(i) ? 1 : 0;
    }
    ASSERT_EQ(fat.BuildSubscribed(), marked);
    for (int row = 0, i = 0; i < Count; ++i) {
        if (isMarked(i)) {
            ASSERT_EQ(fat.SubscribedName(row++), nameOf(i)) << i;
        }
    }
}

TEST(Fat, EntriesThatDoNotLieInsideTheDataFileAreDroppedAndToldOf) {
    const QByteArray data("alt.test\0comp.lang.c\0misc.misc\0", 31);
    // An entry is kept only when its name starts inside the data file and its zero byte lies
    // inside too: an offset of 31 with a 31-byte file is dropped, and a file cut to 26 bytes
    // leaves the name at 21 without its end; fewer than four bytes left over count as a torn
    // entry.
    struct TCase {
        const char* What;
        QByteArray Data;
        QByteArray Fat;
        QStringList Names;
        QString Damage;
    } cases[] = {
        {"whole files", data, Entries({0, 9, 21}), {"alt.test", "comp.lang.c", "misc.misc"}, {}},
        {"offsets past the end and at it",
         data,
         Entries({0, 31, 9 | 0x200000, 4000, 21}),
         {"alt.test", "comp.lang.c", "misc.misc"},
         QStringLiteral("2 of 5 entries point outside the data file")},
        {"a foreign value with high bits set",
         data,
         Entries({0xFFDFFFFF, 9, 0xFFFFFFFF}),
         {"comp.lang.c"},
         QStringLiteral("2 of 3 entries point outside the data file")},
        {"a data file cut inside the last name",
         data.left(26),
         Entries({0, 9, 21}),
         {"alt.test", "comp.lang.c"},
         QStringLiteral("1 of 3 entries point outside the data file")},
        {"a data file cut away",
         QByteArray(),
         Entries({0, 9, 21}),
         {},
         QStringLiteral("3 of 3 entries point outside the data file")},
        {"a torn last entry",
         data,
         Entries({0, 9}) + QByteArray("\x15\0", 2),
         {"alt.test", "comp.lang.c"},
         QStringLiteral("the FAT file ends inside an entry")},
        {"both",
         data.left(9),
         Entries({0, 9}) + QByteArray("\x15", 1),
         {"alt.test"},
         QStringLiteral("1 of 2 entries point outside the data file; the FAT file ends inside "
                        "an entry")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFile(InHome("GroupListData.Dat"), c.Data);
        WriteFile(InHome("GroupListData.Fat"), c.Fat);
        TFat fat;
        ASSERT_TRUE(fat.Open(GroupListPath()));
        EXPECT_EQ(ViewNames(fat), c.Names);
        EXPECT_EQ(fat.Damage(), c.Damage);

        // What was kept saves and reopens as it is, and whole.
        const QStringList subscribed = SubscribedNames(fat);
        fat.Save(GroupListPath());
        TFat reopened;
        ASSERT_TRUE(reopened.Open(GroupListPath()));
        EXPECT_EQ(ViewNames(reopened), c.Names);
        EXPECT_EQ(SubscribedNames(reopened), subscribed);
        EXPECT_EQ(reopened.Damage(), QString());
    }
}

TEST(Fat, OpeningAMissingListCreatesBothFilesEmpty) {
    TFat fat;
    ASSERT_TRUE(fat.Open(GroupListPath()));
    EXPECT_EQ(fat.ViewCount(), 0);
    EXPECT_EQ(fat.BuildSubscribed(), 0);
    // Both files now exist and are empty; ReadFile would give "<missing>" for a file that was not
    // created.
    EXPECT_EQ(ReadFile(InHome("GroupListData.Dat")), QByteArray());
    EXPECT_EQ(ReadFile(InHome("GroupListData.Fat")), QByteArray());
}

TEST(Fat, AListThatCannotBeReadOpensEmptyAndSaysSo) {
    SaveList(GroupListPath(), ThreeGroups, {0});
    // A directory named as the data file makes the next list impossible to read.
    ASSERT_TRUE(QDir().mkpath(InHome("Broken.Dat")));

    TFat fat;
    ASSERT_TRUE(fat.Open(GroupListPath()));
    ASSERT_EQ(fat.BuildSubscribed(), 1);
    // The failed open also drops the list loaded before it, including its subscribed view.
    EXPECT_FALSE(fat.Open(InHome("Broken")));
    EXPECT_EQ(fat.ViewCount(), 0);
    EXPECT_EQ(fat.BuildSubscribed(), 0);
    EXPECT_EQ(fat.SubscribedName(0), QString());
}

TEST(Fat, SavingAnEmptyListDeletesTheFatFileSoItReadsBackEmpty) {
    SaveList(GroupListPath(), ThreeGroups, {1});

    // What "Purge All Data" does to the group list.
    TFat fat;
    ASSERT_TRUE(fat.Open(GroupListPath()));
    fat.Clear();
    fat.Save(GroupListPath());
    // Only the FAT file is removed; the data file is left in place.
    EXPECT_FALSE(QFile::exists(InHome("GroupListData.Fat")));
    EXPECT_TRUE(QFile::exists(InHome("GroupListData.Dat")));

    ASSERT_TRUE(fat.Open(GroupListPath()));
    EXPECT_EQ(fat.ViewCount(), 0);
    EXPECT_EQ(fat.BuildSubscribed(), 0);
    // A missing FAT file beside a data file opens as an empty list, with no damage reported.
    EXPECT_EQ(fat.Damage(), QString());  // what the save meant, not damage
}

TEST(Fat, AFailedSaveRaisesAndLeavesTheOldListAsItWas) {
    // The new files are written under names of the saving process's own.
    const QString mine = QStringLiteral(".new-%1").arg(::getpid());
    struct TCase {
        const char* What;
        QString Directory;  // a directory standing where a file must go
        bool OldListReads;
    } cases[] = {
        {"the new data file cannot be written", "Blocked.Dat" + mine, true},
        {"the new FAT file cannot be written", "Blocked.Fat" + mine, true},
        {"the old FAT file cannot be deleted", QStringLiteral("Blocked.Fat/inside"), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Clears the files and directories that an earlier case left, whether each is a file or a
        // directory.
        for (const QString& file : {QStringLiteral("Blocked.Dat"), QStringLiteral("Blocked.Fat"),
                                    "Blocked.Dat" + mine, "Blocked.Fat" + mine}) {
            QDir(InHome(file)).removeRecursively();
            QFile::remove(InHome(file));
        }
        SaveList(InHome("Blocked"), {QStringLiteral("alt.old"), QStringLiteral("comp.old")}, {1});
        if (!c.OldListReads) {
            // With the old FAT file gone, a directory made at Blocked.Fat/inside stands where the
            // save must delete a file, and being non-empty it cannot be removed.
            QFile::remove(InHome("Blocked.Fat"));
        }
        ASSERT_TRUE(QDir().mkpath(InHome(c.Directory)));

        TFat fat;
        ASSERT_TRUE(fat.Add(QStringLiteral("alt.new")));
        EXPECT_THROW(fat.Save(InHome("Blocked")), std::runtime_error);
        if (c.OldListReads) {
            TFat old;
            ASSERT_TRUE(old.Open(InHome("Blocked")));
            EXPECT_EQ(old.Damage(), QString());
            EXPECT_EQ(ViewNames(old), (QStringList{"alt.old", "comp.old"}));
            EXPECT_EQ(SubscribedNames(old), QStringList{"comp.old"});
        } else {
            // The directory still stands at Blocked.Fat, so no FAT file is there.
            EXPECT_FALSE(QFileInfo(InHome("Blocked.Fat")).isFile());
        }
        // Nothing half written is left beside the list.
        EXPECT_EQ(QDir(InHome(QString())).entryList({QStringLiteral("Blocked.*")}, QDir::Files),
                  (QStringList{"Blocked.Dat"} +
                   (c.OldListReads ? QStringList{"Blocked.Fat"} : QStringList{})));
    }
}

TEST(Fat, TheDotRuleKeepsBothFilesInTheNamedDirectory) {
    // A program directory with a dot in its path, as ~/.local/share/Parlowen has.
    const QString home = InHome(QStringLiteral("my.home"));
    ASSERT_TRUE(QDir().mkpath(home));
    qputenv("PARLOWEN_HOME", home.toUtf8());
    ASSERT_TRUE(ProgramDirectory().endsWith(QStringLiteral("my.home/")));

    struct TCase {
        QString Name;
        QStringList Files;  // data file and FAT file, in name order
    } cases[] = {
        {GroupListPath(), {"GroupListData.Dat", "GroupListData.Fat"}},
        {InHome("Groups.lst"), {"Groups.Fat", "Groups.lst"}},
        {InHome("Groups.v2.lst"), {"Groups.Fat", "Groups.v2.lst"}},
        {InHome(".hidden"), {".Fat", ".hidden"}},
    };
    const QDir directory(ProgramDirectory());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        SaveList(c.Name, ThreeGroups, {2});
        EXPECT_EQ(directory.entryList(QDir::Files | QDir::Hidden, QDir::Name), c.Files);

        TFat fat;
        ASSERT_TRUE(fat.Open(c.Name));
        EXPECT_EQ(ViewNames(fat), ThreeGroups);
        EXPECT_EQ(SubscribedNames(fat), QStringList{QStringLiteral("misc.misc")});
        for (const QString& file : c.Files) {
            // Both files are removed, so the next case's listing shows only its own.
            ASSERT_TRUE(QFile::remove(InHome(file)));
        }
    }

    // "x.Fat" would name one file for both; it is refused rather than overwritten.
    TFat fat;
    ASSERT_TRUE(fat.Add(QStringLiteral("alt.test")));
    // A name ending in .Fat would make the data file and the FAT file the same file; both Save and
    // Open refuse it, the failed Open leaves the list empty, and no file is written.
    EXPECT_THROW(fat.Save(InHome("GroupListData.Fat")), std::runtime_error);
    EXPECT_FALSE(fat.Open(InHome("GroupListData.Fat")));
    EXPECT_EQ(fat.ViewCount(), 0);
    EXPECT_TRUE(directory.entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(Fat, AFilterShowsTheNamesHoldingItsTextInStoredOrder) {
    SaveList(GroupListPath(), {"rec.arts", "comp.lang.c", "Comp.misc", "alt.comp.x", "misc.misc"},
             {});
    TFat fat;
    ASSERT_TRUE(fat.Open(GroupListPath()));

    struct TCase {
        const char* Filter;
        QStringList Names;
    } cases[] = {
        {"comp", {"comp.lang.c", "alt.comp.x"}},
        {" misc ", {"Comp.misc", "misc.misc"}},
        {"nothing", {}},
        {"", {"rec.arts", "comp.lang.c", "Comp.misc", "alt.comp.x", "misc.misc"}},
        {"  ", {"rec.arts", "comp.lang.c", "Comp.misc", "alt.comp.x", "misc.misc"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Filter);
        fat.SetFilter(QString::fromLatin1(c.Filter));
        EXPECT_EQ(ViewNames(fat), c.Names);
    }
}

TEST(Fat, MarksSetThroughAFilteredOrSubscribedViewLandOnTheirOwnNames) {
    SaveList(GroupListPath(), {"rec.arts", "comp.lang.c", "alt.comp.x", "misc.misc"}, {0});
    TFat fat;
    ASSERT_TRUE(fat.Open(GroupListPath()));

    // Row 1 of the filtered view is name 2 of the list.
    fat.SetFilter(QStringLiteral("comp"));
    fat.SubscribeView(1);
    EXPECT_TRUE(fat.IsViewSubscribed(1));
    EXPECT_FALSE(fat.IsViewSubscribed(0));
    // The subscribed view of a filtered view holds its marked names only.
    EXPECT_EQ(SubscribedNames(fat), QStringList{QStringLiteral("alt.comp.x")});

    fat.SetFilter(QString());
    EXPECT_EQ(SubscribedNames(fat), QStringList({"rec.arts", "alt.comp.x"}));

    // Unmarking subscribed row 0 shows at once, and in the next build.
    fat.UnsubscribeRow(0);
    EXPECT_FALSE(fat.IsRowSubscribed(0));
    EXPECT_TRUE(fat.IsRowSubscribed(1));
    EXPECT_FALSE(fat.IsViewSubscribed(0));
    fat.SubscribeRow(0);
    EXPECT_TRUE(fat.IsViewSubscribed(0));
    // View row 0 is rec.arts again, so after this only alt.comp.x stays marked, both in the next
    // build and after save and reopen.
    fat.UnsubscribeView(0);
    EXPECT_EQ(SubscribedNames(fat), QStringList{QStringLiteral("alt.comp.x")});

    fat.Save(GroupListPath());
    ASSERT_TRUE(fat.Open(GroupListPath()));
    EXPECT_EQ(SubscribedNames(fat), QStringList{QStringLiteral("alt.comp.x")});
}

TEST(Fat, RowsOutsideAViewReadEmptyAndMarkNothing) {
    SaveList(GroupListPath(), ThreeGroups, {1});
    TFat fat;
    ASSERT_TRUE(fat.Open(GroupListPath()));
    ASSERT_EQ(fat.BuildSubscribed(), 1);

    // Row 3 equals the view's row count, so it lies just past the end; such rows read empty, and
    // marking or unmarking them does nothing.
    for (const int row : {-1, 3, 1000}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(fat.ViewName(row), QString());
        EXPECT_FALSE(fat.IsViewSubscribed(row));
        fat.SubscribeView(row);
        fat.UnsubscribeView(row);
    }
    // The subscribed view holds one row, so 1 lies just past its end.
    for (const int row : {-1, 1}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(fat.SubscribedName(row), QString());
        EXPECT_FALSE(fat.IsRowSubscribed(row));
        fat.SubscribeRow(row);
        fat.UnsubscribeRow(row);
    }
    EXPECT_EQ(SubscribedNames(fat), QStringList{QStringLiteral("comp.lang.c")});

    TFat empty;
    EXPECT_EQ(empty.ViewName(0), QString());
    EXPECT_FALSE(empty.IsViewSubscribed(0));
    EXPECT_EQ(empty.SubscribedName(0), QString());
}

TEST(Fat, AddStoresNamesAsGivenAndRefusesOnesThatCannotBeStored) {
    TFat fat;
    // An empty name and one made only of spaces or tabs are refused.
    EXPECT_FALSE(fat.Add(QString()));
    EXPECT_FALSE(fat.Add(QStringLiteral("   ")));
    EXPECT_FALSE(fat.Add(QStringLiteral(" \t")));
    // A zero byte would end the name early and leave its rest as a stray in the data file.
    EXPECT_FALSE(fat.Add(QStringLiteral("alt.test") + QChar(0) + QStringLiteral("evil")));
    EXPECT_TRUE(fat.Add(QStringLiteral("de.etc.bahn")));
    EXPECT_TRUE(fat.Add(QStringLiteral("fr.rec.cinéma")));
    // Spaces around a name are kept as given, and a non-ASCII name reads back and filters
    // unchanged.
    EXPECT_TRUE(fat.Add(QStringLiteral(" padded ")));
    fat.Save(GroupListPath());

    ASSERT_TRUE(fat.Open(GroupListPath()));
    EXPECT_EQ(ViewNames(fat), QStringList({"de.etc.bahn", "fr.rec.cinéma", " padded "}));
    fat.SetFilter(QStringLiteral("é"));
    EXPECT_EQ(ViewNames(fat), QStringList{QStringLiteral("fr.rec.cinéma")});
}
