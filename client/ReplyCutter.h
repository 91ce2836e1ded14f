// Cutting the upstream server's replies out of the chunks the socket delivers. TCP keeps no
// message boundaries: a status line may arrive in pieces, the end line may be split over two
// chunks, and a reply may arrive in one chunk together with its status line.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <vector>

// One piece of a reply, as TDocOutput carries it: 0 status line, 1 data chunk, 2 end.
struct TReplyPiece {
    uint8_t Stage = 0;
    QByteArray Text;
    bool operator==(const TReplyPiece&) const = default;
};

// A multi-line reply (LIST, NEWGROUPS, XOVER, HEAD, BODY): the status line, then each chunk of
// data exactly as received (lines are not split and dots are not unstuffed), then the end once
// the line "." has arrived. A status other than 2xx has no data and no end line, so its reply
// ends with the status line.
class TReplyCutter {
public:
    // A status line longer than this without its line end is taken as it is, so a server that
    // never ends the line cannot make the client buffer without bound.
    static constexpr qsizetype MaxStatusLine = 64 * 1024;

    // A new reply begins.
    void Start();
    // Appends to `pieces` what the chunk completes and returns how many of its bytes belong to
    // this reply: all of them until the reply ends, none once it has ended. The bytes after the
    // end are the next reply's, when the caller is waiting for one.
    qsizetype Feed(QByteArrayView chunk, std::vector<TReplyPiece>& pieces);
    bool Done() const { return FDone; }

private:
    bool FStatusPending = true;
    bool FDone = false;
    QByteArray FStatus;  // the status line received so far, without its line end
    QByteArray FTail;    // the last bytes of the reply so far; the end line may straddle chunks
};

// A single-line reply (the greeting, GROUP, POST's answers): complete once its CR LF has come.
class TStatusLineReader {
public:
    void Start();
    // True once the line is complete; `line` then holds it with its CR LF. Bytes after the line
    // end, and whatever is fed after that, are dropped.
    bool Feed(const QByteArray& chunk, QByteArray& line);
    bool Done() const { return FDone; }

private:
    bool FDone = false;
    QByteArray FBuffer;
};

// True when the status line's code is 2xx.
bool IsSuccessStatus(const QByteArray& statusLine);
