#include "LineReader.h"

#include <algorithm>

void TLineReader::Append(const char* data, qsizetype size) {
    if (FStart > 0 && FStart == FBuffer.size()) {
        FBuffer.clear();
        FStart = 0;
        FScanned = 0;
    }
    FBuffer.append(data, size);
}

bool TLineReader::TakeLine(QByteArray& line, qsizetype maxLength, bool& tooLong) {
    tooLong = false;
    const qsizetype end = FBuffer.indexOf('\n', std::max(FStart, FScanned));
    if (end < 0) {
        if (Buffered() > maxLength) {
            // Keep nothing of a line already too long; remember to report it when it ends.
            FDiscarding = true;
            FBuffer.clear();
            FStart = 0;
        }
        FScanned = FBuffer.size();
        return false;
    }
    const qsizetype length = end + 1 - FStart;
    if (FDiscarding || length > maxLength) {
        tooLong = true;
        line.clear();
    } else {
        line = FBuffer.mid(FStart, length);
    }
    FDiscarding = false;
    FStart = end + 1;
    FScanned = FStart;
    if (FStart > 65536 && FStart * 2 > FBuffer.size()) {
        FBuffer.remove(0, FStart);  // don't let what was taken pile up
        FStart = 0;
        FScanned = 0;
    }
    return true;
}

QByteArray WithoutLineEnd(const QByteArray& line) {
    qsizetype size = line.size();
    if (size > 0 && line[size - 1] == '\n') {
        --size;
        if (size > 0 && line[size - 1] == '\r') {
            --size;
        }
    }
    return line.left(size);
}
