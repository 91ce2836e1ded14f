#include "ReplyCutter.h"

#include <algorithm>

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

qsizetype TReplyCutter::Feed(QByteArrayView chunk, std::vector<TReplyPiece>& pieces) {
    if (FDone) {
        return 0;
    }
    // Several replies may share a chunk: only their boundaries are searched and only their own
    // bytes copied, never the rest of the chunk.
    qsizetype used = 0;
    if (FStatusPending) {
        if (FStatus.endsWith('\r') && chunk.startsWith('\n')) {
            FStatus.chop(1);
            used = 1;
        } else if (const qsizetype end = chunk.indexOf(LineEnd); end >= 0) {
            FStatus.append(chunk.first(end));
            used = end + LineEnd.size();
        } else {
            FStatus.append(chunk);
            if (FStatus.size() < MaxStatusLine) {
                return chunk.size();  // the rest of the status line is still to come
            }
            used = chunk.size();
        }
        const QByteArray status = FStatus;
        FStatus.clear();
        FStatusPending = false;
        pieces.push_back({0, status});
        if (!IsSuccessStatus(status)) {
            // An error reply is one line long; waiting for an end line would wait for ever.
            pieces.push_back({2, {}});
            FDone = true;
            return used;
        }
        FTail = LineEnd;  // the status line's line end may begin the end line
        chunk = chunk.sliced(used);
    }

    // A line "." can only be the end line: data lines beginning with a dot arrive doubled. One
    // that begins in the tail ends within the chunk's first bytes.
    qsizetype end = -1;
    QByteArray joint = FTail;
    joint.append(chunk.first(std::min<qsizetype>(chunk.size(), EndLine.size() - 1)));
    if (const qsizetype at = joint.indexOf(EndLine); at >= 0 && at < FTail.size()) {
        end = at + EndLine.size() - FTail.size();
    } else if (const qsizetype inside = chunk.indexOf(EndLine); inside >= 0) {
        end = inside + EndLine.size();
    }
    if (end >= 0) {
        pieces.push_back({1, chunk.first(end).toByteArray()});
        pieces.push_back({2, {}});
        FDone = true;
        return used + end;
    }
    pieces.push_back({1, chunk.toByteArray()});
    FTail = chunk.size() >= EndLine.size() - 1 ? chunk.last(EndLine.size() - 1).toByteArray()
                                               : joint.right(EndLine.size() - 1);
    return used + chunk.size();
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
