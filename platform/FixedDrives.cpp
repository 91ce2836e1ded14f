#include "FixedDrives.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace {

// File systems that keep their data on a local disk.
const QSet<QByteArray> DiskFileSystems = {"ext2",  "ext3",     "ext4",   "xfs",     "btrfs", "f2fs",
                                          "jfs",   "reiserfs", "zfs",    "vfat",    "exfat", "ntfs",
                                          "ntfs3", "hfsplus",  "nilfs2", "bcachefs"};

// The mount table escapes blanks and the like as octal: "\040".
QString Unescaped(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += static_cast<char>(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QString::fromUtf8(out);
}

// A disk the kernel marks removable (a USB stick, a card): "/dev/sdb1" -> its whole device's
// flag in sysfs.
bool IsRemovable(const QByteArray& device) {
    if (!device.startsWith("/dev/")) {
        return false;
    }
    QByteArray name = QFileInfo(QString::fromUtf8(device)).canonicalFilePath().toUtf8();
    name = name.mid(name.lastIndexOf('/') + 1);
    for (QByteArray disk = name; !disk.isEmpty(); disk.chop(1)) {
        QFile flag(QStringLiteral("/sys/block/%1/removable").arg(QString::fromUtf8(disk)));
        if (flag.open(QIODevice::ReadOnly)) {
            return flag.readAll().trimmed() == "1";
        }
    }
    return false;
}

}  // namespace

QStringList FixedDriveRoots(const QString& mountTable) {
    const QByteArray given = qgetenv("PARLOWEN_FIXED_DRIVES");
    if (!given.isEmpty()) {
        return QString::fromUtf8(given).split(u':', Qt::SkipEmptyParts);
    }
    QFile table(mountTable);
    QStringList roots;
    if (!table.open(QIODevice::ReadOnly)) {
        return roots;
    }
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || !DiskFileSystems.contains(fields[2]) ||
            !fields[0].startsWith("/dev/") || IsRemovable(fields[0])) {
            continue;
        }
        const QString root = Unescaped(fields[1]);
        if (!roots.contains(root)) {
            roots << root;
        }
    }
    std::sort(roots.begin(), roots.end());
    return roots;
}
