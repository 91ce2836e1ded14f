#include "Wildmat.h"

#include <QByteArrayList>
#include <bitset>
#include <vector>

namespace {

// One element of a compiled pattern: "*", or one octet out of a set ("?", "[...]", a literal).
struct TElement {
    bool Star = false;
    std::bitset<256> Octets;
};

using TPattern = std::vector<TElement>;

std::size_t Octet(char c) {
    return static_cast<unsigned char>(c);
}

// A "[...]" set starting at pattern[p]: fills the element and returns the index after it, or -1
// when the set is never closed (the "[" is then an ordinary character).
qsizetype ParseSet(const QByteArray& pattern, qsizetype p, TElement& element) {
    ++p;  // past '['
    bool negate = false;
    if (p < pattern.size() && pattern[p] == '^') {
        negate = true;
        ++p;
    }
    std::bitset<256> octets;
    bool first = true;  // a "]" right at the start is a member, not the end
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
        for (std::size_t c = Octet(low); c <= Octet(high); ++c) {
            octets.set(c);
        }
        ++p;
    }
    if (p >= pattern.size()) {
        return -1;
    }
    element.Octets = negate ? ~octets : octets;
    return p + 1;
}

TPattern Compile(const QByteArray& pattern) {
    TPattern elements;
    for (qsizetype p = 0; p < pattern.size();) {
        TElement element;
        const char c = pattern[p];
        if (c == '*') {
            element.Star = true;
            ++p;
            if (!elements.empty() && elements.back().Star) {
                continue;  // "**" is "*"
            }
        } else if (c == '?') {
            element.Octets.set();
            ++p;
        } else if (c == '[') {
            const qsizetype next = ParseSet(pattern, p, element);
            if (next < 0) {
                element.Octets.set(Octet('['));
                ++p;
            } else {
                p = next;
            }
        } else {
            char literal = c;
            if (c == '\\' && p + 1 < pattern.size()) {
                literal = pattern[++p];
            }
            element.Octets.set(Octet(literal));
            ++p;
        }
        elements.push_back(element);
    }
    return elements;
}

// Every element but "*" takes exactly one octet, so on a mismatch only the last "*" seen needs
// to take one octet more: an earlier star could only shift work the later one can do as well.
// That keeps the match within (text length x pattern length) steps, whatever the pattern.
bool Matches(const QByteArray& text, const TPattern& pattern) {
    std::size_t p = 0;
    qsizetype t = 0;
    std::size_t starP = pattern.size();  // none yet
    qsizetype starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p].Star) {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p].Octets.test(Octet(text[t]))) {
            ++p;
            ++t;
        } else if (starP < pattern.size()) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p].Star) {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace

bool MatchesWildmat(const QByteArray& text, const QByteArray& wildmat) {
    bool result = false;
    for (const QByteArray& part : wildmat.split(',')) {
        const bool negated = part.startsWith('!');
        if (Matches(text, Compile(negated ? part.mid(1) : part))) {
            result = !negated;
        }
    }
    return result;
}
