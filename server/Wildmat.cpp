#include "Wildmat.h"

#include <QByteArrayList>

namespace {

// A "[...]" set starting at pattern[p]; returns the index after it, or -1 when unclosed.
qsizetype MatchSet(const QByteArray& pattern, qsizetype p, char c, bool& matched) {
    ++p;  // past '['
    bool negate = false;
    if (p < pattern.size() && pattern[p] == '^') {
        negate = true;
        ++p;
    }
    bool found = false;
    bool first = true;
    while (p < pattern.size() && (pattern[p] != ']' || first)) {
        first = false;
        char low = pattern[p];
        if (low == '\\' && p + 1 < pattern.size()) {
            low = pattern[++p];
        }
        char high = low;
        if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
            high = pattern[p + 2];
            p += 2;
        }
        found = found || (c >= low && c <= high);
        ++p;
    }
    if (p >= pattern.size()) {
        return -1;
    }
    matched = found != negate;
    return p + 1;
}

bool MatchPattern(const QByteArray& text, qsizetype t, const QByteArray& pattern, qsizetype p) {
    while (p < pattern.size()) {
        const char c = pattern[p];
        if (c == '*') {
            while (p < pattern.size() && pattern[p] == '*') {
                ++p;
            }
            if (p == pattern.size()) {
                return true;
            }
            for (qsizetype start = t; start <= text.size(); ++start) {
                if (MatchPattern(text, start, pattern, p)) {
                    return true;
                }
            }
            return false;
        }
        if (t >= text.size()) {
            return false;
        }
        if (c == '?') {
            ++t;
            ++p;
        } else if (c == '[') {
            bool matched = false;
            const qsizetype next = MatchSet(pattern, p, text[t], matched);
            if (next < 0 ? text[t] != '[' : !matched) {
                return false;
            }
            p = next < 0 ? p + 1 : next;
            ++t;
        } else {
            char literal = c;
            if (c == '\\' && p + 1 < pattern.size()) {
                literal = pattern[++p];
            }
            if (text[t] != literal) {
                return false;
            }
            ++t;
            ++p;
        }
    }
    return t == text.size();
}

}  // namespace

bool MatchesWildmat(const QByteArray& text, const QByteArray& wildmat) {
    bool result = false;
    for (const QByteArray& part : wildmat.split(',')) {
        const bool negated = part.startsWith('!');
        const QByteArray pattern = negated ? part.mid(1) : part;
        if (MatchPattern(text, 0, pattern, 0)) {
            result = !negated;
        }
    }
    return result;
}
