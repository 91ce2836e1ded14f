// Cuts what a newsreader sends into lines (ended by CR LF, or a bare LF). Commands are limited
// in length; the lines of a posted article are not.
#pragma once

#include <QByteArray>

class TLineReader {
public:
    // Longest command line, its CR LF included.
    static constexpr qsizetype MaxCommandLine = 512;

    void Append(const char* data, qsizetype size);

    // The next complete line, its line end included, or false when none has arrived yet.
    // With limit set, a line longer than MaxCommandLine is given as tooLong (and its text is
    // dropped, even while it is still arriving, so it cannot fill memory).
    bool TakeLine(QByteArray& line, bool limit, bool& tooLong);

    qsizetype Buffered() const { return FBuffer.size() - FStart; }

private:
    QByteArray FBuffer;
    qsizetype FStart = 0;      // what lies before was taken already
    bool FDiscarding = false;  // inside a command line that was found too long
};

// The line without its line end.
QByteArray WithoutLineEnd(const QByteArray& line);
