// Cuts what a newsreader sends into lines (ended by CR LF, or a bare LF), each no longer than the
// caller allows: a line beyond that is dropped, even while it is still arriving, so no line can
// fill our memory.
#pragma once

#include <QByteArray>

class TLineReader {
public:
    // Longest command line, its CR LF included.
    static constexpr qsizetype MaxCommandLine = 512;

    void Append(const char* data, qsizetype size);

    // The next complete line, its line end included, or false when none has arrived yet. A line
    // longer than maxLength octets (line end included) is given as tooLong, without its text.
    bool TakeLine(QByteArray& line, qsizetype maxLength, bool& tooLong);

    qsizetype Buffered() const { return FBuffer.size() - FStart; }

private:
    QByteArray FBuffer;
    qsizetype FStart = 0;      // what lies before was taken already
    qsizetype FScanned = 0;    // no line end between FStart and here: a long line is searched once
    bool FDiscarding = false;  // inside a line that was found too long
};

// The line without its line end.
QByteArray WithoutLineEnd(const QByteArray& line);
