// The group list files: every group name the upstream server offered when its list was last
// loaded, each with a subscription mark. The subscription dialog, the main window, the download
// job and the local server's LIST share them.
//
// Two files, loaded whole:
//   data file  the names, each as its bytes (UTF-8) followed by one zero byte, in the order added;
//   FAT file   one 32-bit little-endian entry per name, in the same order, holding the name's
//              offset in the data file with bit 21 (0x200000) as the subscription mark.
// There is no header: the number of names is the FAT file's size divided by 4.
//
// Offsets below 2 MiB sit in bits 0-20 as they always have, so such files keep their layout.
// Bit 21 being taken by the mark, offsets of 2 MiB and more carry their upper bits in bits 22-31:
//   offset = (entry & 0x1FFFFF) | ((entry >> 22) << 21)
// which lets a data file grow to 2 GiB.
//
// File names: a name without a dot in its file part gives name + ".Dat" and name + ".Fat". A file
// part with a dot is the data file itself, and the FAT file is the text before that first dot +
// ".Fat". Only the file part is looked at, so both files always share one directory.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

// The group list's name: the files "GroupListData.Dat" and "GroupListData.Fat".
inline constexpr char GroupListName[] = "GroupListData";

// ProgramDirectory() + "GroupListData", the name every user of the group list opens and saves.
QString GroupListPath();

class TFat {
public:
    // Empties the list, the view and the subscribed view, and forgets the damage.
    void Clear();

    // Loads the list named by name (see the file names above), creating both files empty when they
    // do not exist; the view becomes all names. An entry whose name does not lie wholly inside the
    // data file (a truncated or foreign file) is dropped, and Damage tells of it. Returns false,
    // with the list empty, when the files cannot be created or read; never raises.
    bool Open(const QString& name);

    // What the last Open found wrong with the files, in words such as "2 of 5 entries point
    // outside the data file"; empty when they read whole. A FAT file that is missing, as an empty
    // list is saved, is no damage.
    QString Damage() const { return FDamage; }

    // Writes both new files whole beside the old ones, then deletes the FAT file and puts the new
    // files in place, each in one step. A write that fails (a full disk) leaves the old list as
    // it was; a save cut short between the steps leaves at worst no FAT file, never a FAT file
    // that does not fit its data. An empty list deletes the FAT file only, so it reads back as
    // empty although the old data file stays. Raises std::runtime_error when a file cannot be
    // deleted or written.
    void Save(const QString& name);

    // Appends the name unmarked; the view is not updated. A name that is blank, or that holds a
    // zero byte (which would split it in the data file), is not added and gives false.
    bool Add(const QString& name);

    // A blank text shows all names; otherwise the names that contain the text (letter case
    // counts), in stored order.
    void SetFilter(const QString& text);

    int ViewCount() const { return static_cast<int>(FView.size()); }
    // Rows outside the view give an empty name and no mark, and marking them does nothing.
    QString ViewName(int row) const;
    bool IsViewSubscribed(int row) const;
    void SubscribeView(int row) { SetMark(FView, row, true); }
    void UnsubscribeView(int row) { SetMark(FView, row, false); }

    // Rebuilds the subscribed view from the marked names of the current view, in stored order,
    // and returns SubscribedCount.
    int BuildSubscribed();
    // Rows of the subscribed view when it was last built.
    int SubscribedCount() const { return static_cast<int>(FSubscribed.size()); }
    QString SubscribedName(int row) const;
    bool IsRowSubscribed(int row) const;
    void SubscribeRow(int row) { SetMark(FSubscribed, row, true); }
    void UnsubscribeRow(int row) { SetMark(FSubscribed, row, false); }

private:
    // Views hold positions in FFat, so marks are always read from and written to FFat itself.
    using TRows = std::vector<uint32_t>;

    QString NameAt(uint32_t position) const;
    void SetMark(const TRows& rows, int row, bool subscribed);
    void ShowAll();

    QString FDamage;
    std::vector<uint32_t> FFat;  // entries as stored
    QByteArray FData;            // the names, each ended by a zero byte
    TRows FView;
    TRows FSubscribed;
};
