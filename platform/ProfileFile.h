// Profile files ("INI" files) with the semantics readers of them expect: sections and keys
// compared without regard to letter case, a default when either is missing, values of at most
// 1023 characters, and a write that creates the file, section and key as needed and keeps every
// other line of the file exactly as it was.
#pragma once

#include <QString>
#include <stdexcept>

// A profile file that could not be written; the text names the file.
class EProfileWrite : public std::runtime_error {
public:
    explicit EProfileWrite(const QString& path);
};

// The value of the key in the section, blanks around it and one pair of enclosing quotes
// removed; the default when the file, the section or the key is missing.
QString ReadProfileString(const QString& path, const QString& section, const QString& key,
                          const QString& defaultValue);

// Sets the key in the section. The new file is written beside the old one and renamed over it,
// with the old one's permissions, so a crash never leaves the file half written. A path that is
// a symbolic link is written where the link leads; the link itself stays.
void WriteProfileString(const QString& path, const QString& section, const QString& key,
                        const QString& value);

// Replaces the whole file in the same way; raises EProfileWrite when it cannot.
void ReplaceFileContents(const QString& path, const QByteArray& bytes);
