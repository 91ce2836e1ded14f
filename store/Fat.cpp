#include "Fat.h"

#include <unistd.h>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QtEndian>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "FirstRun.h"
#include "ProgramHome.h"

namespace {

constexpr uint32_t SubscribedMark = 0x200000;  // bit 21
constexpr uint32_t LowOffsetMask = 0x1FFFFF;   // bits 0-20
constexpr qsizetype MaxOffset = 0x7FFFFFFF;    // bits 0-20 plus the ten bits above the mark

qsizetype EntryOffset(uint32_t entry) {
    return static_cast<qsizetype>((entry & LowOffsetMask) | ((entry >> 22) << 21));
}

uint32_t OffsetEntry(qsizetype offset) {
    const auto value = static_cast<uint32_t>(offset);
    return (value & LowOffsetMask) | ((value >> 21) << 22);
}

struct TFatFiles {
    QString Data;
    QString Fat;
};

// The dot rule looks at the file part only: a program directory such as ~/.local/share/Parlowen
// must not turn into a FAT file named "~/.Fat" outside it.
TFatFiles FatFiles(const QString& name) {
    const qsizetype fileStart = name.lastIndexOf(u'/') + 1;
    const qsizetype dot = name.indexOf(u'.', fileStart);
    if (dot < 0) {
        return {name + QStringLiteral(".Dat"), name + QStringLiteral(".Fat")};
    }
    TFatFiles files{name, name.left(dot) + QStringLiteral(".Fat")};
    if (files.Data == files.Fat) {
        // "x.Fat" would have names and entries overwrite each other in one file.
        throw std::runtime_error("The group list name " + name.toStdString() +
                                 " gives one file for names and entries");
    }
    return files;
}

QByteArray LoadWhole(const QString& path) {
    CreatePrivateFile(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Cannot read " + path.toStdString());
    }
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error("Cannot read " + path.toStdString());
    }
    return content;
}

void WriteWhole(const QString& path, const QByteArray& content) {
    CreatePrivateFile(path);  // the save keeps the mode of the file it replaces
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
        throw std::runtime_error("Cannot write " + path.toStdString());
    }
}

// Puts the finished file in place of the old one in one step.
void ReplaceWith(const QString& finished, const QString& path) {
    if (::rename(QFile::encodeName(finished).constData(), QFile::encodeName(path).constData()) !=
        0) {
        const int error = errno;
        QFile::remove(finished);
        throw std::runtime_error("Cannot write " + path.toStdString() + ": " +
                                 std::strerror(error));
    }
}

}  // namespace

QString GroupListPath() {
    return ProgramDirectory() + QLatin1String(GroupListName);
}

void TFat::Clear() {
    FFat.clear();
    FData.clear();
    FView.clear();
    FSubscribed.clear();
    FDamage.clear();
}

bool TFat::Open(const QString& name) {
    Clear();
    try {
        const TFatFiles files = FatFiles(name);
        FData = LoadWhole(files.Data);
        const QByteArray fat = LoadWhole(files.Fat);

        const qsizetype count = fat.size() / 4;  // a torn last entry is no entry
        FFat.reserve(static_cast<size_t>(count));
        const char* data = FData.constData();
        for (qsizetype i = 0; i < count; ++i) {
            const uint32_t entry = qFromLittleEndian<uint32_t>(fat.constData() + i * 4);
            const qsizetype offset = EntryOffset(entry);
            // Only names that start and end inside what was loaded are kept.
            if (offset < FData.size() &&
                std::memchr(data + offset, '\0', static_cast<size_t>(FData.size() - offset))) {
                FFat.push_back(entry);
            }
        }
        QStringList damage;
        if (const qsizetype dropped = count - static_cast<qsizetype>(FFat.size()); dropped > 0) {
            damage << QStringLiteral("%1 of %2 entries point outside the data file")
                          .arg(dropped)
                          .arg(count);
        }
        if (fat.size() % 4 != 0) {
            damage << QStringLiteral("the FAT file ends inside an entry");
        }
        FDamage = damage.join(QStringLiteral("; "));
        ShowAll();
        return true;
    } catch (const std::exception&) {
        Clear();
        return false;
    }
}

void TFat::Save(const QString& name) {
    const TFatFiles files = FatFiles(name);
    const bool empty = FFat.empty() || FData.isEmpty();
    // Named for this process, so two programs saving at once never swap halves of their lists.
    const QString mine = QStringLiteral(".new-%1").arg(::getpid());
    const QString newData = files.Data + mine;
    const QString newFat = files.Fat + mine;
    if (!empty) {
        // Both new files are whole on disk before the old ones are touched: a full disk or a
        // failed write leaves the old list as it was.
        QByteArray fat(static_cast<qsizetype>(FFat.size() * 4), Qt::Uninitialized);
        for (size_t i = 0; i < FFat.size(); ++i) {
            qToLittleEndian<uint32_t>(FFat[i], fat.data() + i * 4);
        }
        try {
            WriteWhole(newData, FData);
            WriteWhole(newFat, fat);
        } catch (const std::exception&) {
            QFile::remove(newData);
            QFile::remove(newFat);
            throw;
        }
    }
    // Without the old FAT file, a save cut short between the two renames reads back as an empty
    // list, not as old entries over new names.
    if (QFile::exists(files.Fat) && !QFile::remove(files.Fat)) {
        QFile::remove(newData);
        QFile::remove(newFat);
        throw std::runtime_error("Cannot delete " + files.Fat.toStdString());
    }
    if (!empty) {
        ReplaceWith(newData, files.Data);
        ReplaceWith(newFat, files.Fat);
    }
}

bool TFat::Add(const QString& name) {
    if (name.trimmed().isEmpty()) {
        return false;
    }
    const QByteArray bytes = name.toUtf8();
    if (bytes.contains('\0')) {
        return false;
    }
    const qsizetype offset = FData.size();
    if (offset > MaxOffset) {
        throw std::length_error("The group list is full");
    }
    FData.append(bytes);
    FData.append('\0');
    FFat.push_back(OffsetEntry(offset));
    return true;
}

void TFat::SetFilter(const QString& text) {
    const QByteArray needle = text.trimmed().toUtf8();
    if (needle.isEmpty()) {
        ShowAll();
        return;
    }
    FView.clear();
    const char* data = FData.constData();
    for (size_t i = 0; i < FFat.size(); ++i) {
        const char* start = data + EntryOffset(FFat[i]);
        // UTF-8 is self-synchronising, so a byte match is a character match.
        if (QByteArrayView(start, qstrlen(start)).contains(needle)) {
            FView.push_back(static_cast<uint32_t>(i));
        }
    }
}

QString TFat::ViewName(int row) const {
    if (row < 0 || row >= ViewCount()) {
        return {};
    }
    return NameAt(FView[static_cast<size_t>(row)]);
}

bool TFat::IsViewSubscribed(int row) const {
    if (row < 0 || row >= ViewCount()) {
        return false;
    }
    return (FFat[FView[static_cast<size_t>(row)]] & SubscribedMark) != 0;
}

int TFat::BuildSubscribed() {
    FSubscribed.clear();
    for (const uint32_t position : FView) {
        if (FFat[position] & SubscribedMark) {
            FSubscribed.push_back(position);
        }
    }
    return SubscribedCount();
}

QString TFat::SubscribedName(int row) const {
    if (row < 0 || row >= SubscribedCount()) {
        return {};
    }
    return NameAt(FSubscribed[static_cast<size_t>(row)]);
}

bool TFat::IsRowSubscribed(int row) const {
    if (row < 0 || row >= SubscribedCount()) {
        return false;
    }
    return (FFat[FSubscribed[static_cast<size_t>(row)]] & SubscribedMark) != 0;
}

QString TFat::NameAt(uint32_t position) const {
    // Open and Add guarantee a zero byte after every name.
    return QString::fromUtf8(FData.constData() + EntryOffset(FFat[position]));
}

void TFat::SetMark(const TRows& rows, int row, bool subscribed) {
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) {
        return;
    }
    uint32_t& entry = FFat[rows[static_cast<size_t>(row)]];
    entry = subscribed ? (entry | SubscribedMark) : (entry & ~SubscribedMark);
}

void TFat::ShowAll() {
    FView.resize(FFat.size());
    for (size_t i = 0; i < FView.size(); ++i) {
        FView[i] = static_cast<uint32_t>(i);
    }
}
