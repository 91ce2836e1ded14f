#include "ReplyCutter.h"

namespace {

const QByteArray LineEnd = QByteArrayLiteral("\r\n");
const QByteArray EndLine = QByteArrayLiteral("\r\n.\r\n");

}  // namespace

bool IsSuccessStatus(const QByteArray& statusLine) {
    const QByteArray code = statusLine.trimmed();
    return !code.isEmpty() && code[0] == '2';
}

// ---- TReplyCutter ---------------------------------------------------------------------------

void TReplyCutter::Start() {
    FStatusPending = true;
    FDone = false;
    FStatus.clear();
    FTail.clear();
}

void TReplyCutter::Feed(const QByteArray& chunk, std::vector<TReplyPiece>& pieces) {
    if (FDone) {
        return;
    }
    QByteArray data = chunk;
    if (FStatusPending) {
        FStatus += data;
        qsizetype end = FStatus.indexOf(LineEnd);
        qsizetype next = end + LineEnd.size();
        if (end < 0) {
            if (FStatus.size() < MaxStatusLine) {
                return;  // the rest of the status line is still to come
            }
            end = next = FStatus.size();
        }
        const QByteArray status = FStatus.left(end);
        data = FStatus.mid(next);
        FStatus.clear();
        FStatusPending = false;
        pieces.push_back({0, status});
        if (!IsSuccessStatus(status)) {
            // An error reply is one line long; waiting for an end line would wait for ever.
            pieces.push_back({2, {}});
            FDone = true;
            return;
        }
        FTail = LineEnd;  // the status line's line end may begin the end line
    }

    // A line "." can only be the end line: data lines beginning with a dot arrive doubled.
    const QByteArray seen = FTail + data;
    const qsizetype end = seen.indexOf(EndLine);
    if (end >= 0) {
        const qsizetype keep = end + EndLine.size() - FTail.size();
        pieces.push_back({1, data.left(keep)});
        pieces.push_back({2, {}});
        FDone = true;
        return;
    }
    pieces.push_back({1, data});
    FTail = seen.right(EndLine.size() - 1);
}

// ---- TStatusLineReader
// ----------------------------------------------------------------------------

void TStatusLineReader::Start() {
    FDone = false;
    FBuffer.clear();
}

bool TStatusLineReader::Feed(const QByteArray& chunk, QByteArray& line) {
    if (FDone) {
        return false;
    }
    FBuffer += chunk;
    qsizetype end = FBuffer.indexOf(LineEnd);
    if (end < 0) {
        if (FBuffer.size() < TReplyCutter::MaxStatusLine) {
            return false;
        }
        end = FBuffer.size() - LineEnd.size();
    }
    line = FBuffer.left(end + LineEnd.size());
    FBuffer.clear();
    FDone = true;
    return true;
}
