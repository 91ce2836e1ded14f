#include "ProfileFile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArrayList>
#include <QFile>
#include <optional>

namespace {

constexpr int MaxValue = 1023;

struct TLine {
    QByteArray Text;  // without its line end
    QByteArray End;   // "\n", "\r\n", or empty for a last line without one
};

std::vector<TLine> SplitLines(const QByteArray& bytes) {
    std::vector<TLine> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', start);
        if (newline < 0) {
            lines.push_back({bytes.mid(start), {}});
            break;
        }
        const bool cr = newline > start && bytes[newline - 1] == '\r';
        lines.push_back({bytes.mid(start, newline - start - (cr ? 1 : 0)), cr ? "\r\n" : "\n"});
        start = newline + 1;
    }
    return lines;
}

// The section a header line opens, or nothing when the line is none.
std::optional<QByteArray> SectionOf(const QByteArray& line) {
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.startsWith('[')) {
        return std::nullopt;
    }
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0) {
        return std::nullopt;
    }
    return trimmed.mid(1, close - 1).trimmed();
}

bool SameName(const QByteArray& a, const QString& b) {
    return QString::fromUtf8(a).compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Where the section's lines are: [first, last) after its header, or nothing.
struct TSectionSpan {
    size_t Header = 0;
    size_t End = 0;  // the next header, or the number of lines
};

std::optional<TSectionSpan> FindSection(const std::vector<TLine>& lines, const QString& section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::optional<QByteArray> name = SectionOf(lines[i].Text);
        if (!name || !SameName(*name, section)) {
            continue;
        }
        size_t end = i + 1;
        while (end < lines.size() && !SectionOf(lines[end].Text)) {
            ++end;
        }
        return TSectionSpan{i, end};
    }
    return std::nullopt;
}

// The line of the key within the span, or nothing.
std::optional<size_t> FindKey(const std::vector<TLine>& lines, const TSectionSpan& span,
                              const QString& key) {
    for (size_t i = span.Header + 1; i < span.End; ++i) {
        const qsizetype equals = lines[i].Text.indexOf('=');
        if (equals > 0 && SameName(lines[i].Text.left(equals).trimmed(), key)) {
            return i;
        }
    }
    return std::nullopt;
}

QByteArray ValueOf(const QByteArray& line) {
    QByteArray value = line.mid(line.indexOf('=') + 1).trimmed();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

// Where a write of the path lands: the end of its chain of symbolic links, so that a file kept
// elsewhere by a link (as dotfile managers do) is changed where it lives and the link stays.
// Empty when the links go round in a loop.
QByteArray WriteTarget(const QByteArray& path) {
    QByteArray target = path;
    for (int hops = 0; hops < 40; ++hops) {
        QByteArray link(PATH_MAX, '\0');
        const ssize_t n =
            ::readlink(target.constData(), link.data(), static_cast<size_t>(PATH_MAX));
        if (n < 0) {
            return target;
        }
        link.truncate(n);
        if (!link.startsWith('/')) {
            const qsizetype slash = target.lastIndexOf('/');
            link.prepend(slash < 0 ? QByteArray() : target.left(slash + 1));
        }
        target = link;
    }
    return {};  // a loop of links
}

}  // namespace

void ReplaceFileContents(const QString& path, const QByteArray& bytes) {
    const QByteArray native = WriteTarget(QFile::encodeName(path));
    if (native.isEmpty()) {
        throw EProfileWrite(path);
    }
    struct stat old {};
    const mode_t mode = ::stat(native.constData(), &old) == 0 ? (old.st_mode & 07777) : 0600;
    // A name of its own, so two writers of the same file never share the half-written one.
    QByteArray temporary = native + ".parlowen-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        throw EProfileWrite(path);
    }
    bool ok = ::fchmod(fd, mode) == 0;
    for (qsizetype written = 0; ok && written < bytes.size();) {
        const ssize_t n =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        written += ok ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.constData(), native.constData()) != 0) {
        ::unlink(temporary.constData());
        throw EProfileWrite(path);
    }
}

EProfileWrite::EProfileWrite(const QString& path)
    : std::runtime_error(QStringLiteral("Unable to write to %1").arg(path).toStdString()) {}

QString ReadProfileString(const QString& path, const QString& section, const QString& key,
                          const QString& defaultValue) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return defaultValue;
    }
    const std::vector<TLine> lines = SplitLines(file.readAll());
    const std::optional<TSectionSpan> span = FindSection(lines, section);
    if (!span) {
        return defaultValue;
    }
    const std::optional<size_t> line = FindKey(lines, *span, key);
    if (!line) {
        return defaultValue;
    }
    return QString::fromUtf8(ValueOf(lines[*line].Text)).left(MaxValue);
}

void WriteProfileString(const QString& path, const QString& section, const QString& key,
                        const QString& value) {
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        file.close();
    } else if (::access(QFile::encodeName(path).constData(), F_OK) == 0 || errno != ENOENT) {
        // Only a file not there yet (perhaps at the end of a link) starts empty.
        throw EProfileWrite(path);
    }
    std::vector<TLine> lines = SplitLines(bytes);
    // New lines end as the file's first line does; a new file as this system's files do.
    const QByteArray end =
        !lines.empty() && !lines.front().End.isEmpty() ? lines.front().End : "\n";
    const QByteArray entry = key.trimmed().toUtf8() + '=' + value.toUtf8();
    // A last line without its end gets one only when a line is added after it.
    auto endLastLine = [&lines, &end] {
        if (!lines.empty() && lines.back().End.isEmpty()) {
            lines.back().End = end;
        }
    };
    const std::optional<TSectionSpan> span = FindSection(lines, section);
    if (!span) {
        endLastLine();
        lines.push_back({'[' + section.trimmed().toUtf8() + ']', end});
        lines.push_back({entry, end});
    } else if (const std::optional<size_t> line = FindKey(lines, *span, key)) {
        TLine& found = lines[*line];
        found.Text = found.Text.left(found.Text.indexOf('=') + 1) + value.toUtf8();
    } else {
        // After the section's last line that is not blank, so blank lines stay between sections.
        size_t at = span->End;
        while (at > span->Header + 1 && lines[at - 1].Text.trimmed().isEmpty()) {
            --at;
        }
        if (at == lines.size()) {
            endLastLine();
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), TLine{entry, end});
    }
    QByteArray result;
    for (const TLine& line : lines) {
        result += line.Text + line.End;
    }
    ReplaceFileContents(path, result);
}
