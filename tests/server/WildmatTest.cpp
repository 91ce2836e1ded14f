#include <gtest/gtest.h>

#include "Wildmat.h"

namespace {

struct TWildmatCase {
    QByteArray Text;
    QByteArray Wildmat;
    bool Matches;
};

void ExpectAll(std::initializer_list<TWildmatCase> cases) {
    for (const TWildmatCase& c : cases) {
        EXPECT_EQ(MatchesWildmat(c.Text, c.Wildmat), c.Matches)
            << c.Text.constData() << " ~ " << c.Wildmat.constData();
    }
}

}  // namespace

TEST(Wildmat, MatchesAsNewsServersDo) {
    ExpectAll({
        {"comp.lang.c", "comp.*", true},
        {"comp.lang.c", "*.c", true},
        {"comp.lang.c", "comp.lang.?", true},
        {"comp.lang.cc", "comp.lang.?", false},
        {"alt.test", "comp.*", false},
        {"comp.lang.c", "comp.*,!comp.lang.*", false},
        {"comp.os", "comp.*,!comp.lang.*", true},
        {"alt.b", "alt.[abc]", true},
        {"alt.d", "alt.[a-c]", false},
        {"alt.d", "alt.[^a-c]", true},
        {"comp.lang.c", "*", true},
        {"a*b", "a\\*b", true},
        {"axb", "a\\*b", false},
        {"alt.x", "!alt.*,alt.x", true},
    });
}

TEST(Wildmat, StarsGiveBackWhatALaterPartNeeds) {
    ExpectAll({
        {"comp.lang.c.moderated", "comp.*.c.*", true},
        {"comp.lang.cc", "comp.*.c", false},
        {"abcbcd", "a*bcd", true},
        {"abcbce", "a*bcd", false},
        {"a.b.c.d", "*.*.*.*", true},
        {"a.b.c", "*.*.*.*", false},
        {"ab", "a**b", true},
        {"abc", "*?*?*?*", true},
        {"ab", "*?*?*?*", false},
        {"", "*", true},
        {"", "?", false},
        {"", "", true},
        {"x", "", false},
        {"mississippi", "*sip*", true},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*ppx", false},
    });
}

TEST(Wildmat, SetsEscapesAndStrayBracketsKeepTheirMeaning) {
    ExpectAll({
        {"a]", "a[]x]", true},   // "]" first in a set is a member
        {"a^", "a[\\^]", true},  // an escaped "^" is a member
        {"a-", "a[a-]", true},   // "-" before "]" is a member
        {"a[b", "a[b", true},    // a set never closed is a plain "["
        {"a[", "a[", true},
        {"a\\", "a\\", true},     // a "\" at the end stands for itself
        {"a,b", "a\\,b", false},  // commas separate patterns, escaped or not
        {"comp.x", "[a-c]*", true},
        {"dump.x", "[a-c]*", false},
        {"b", "[^]a]", true},
        {"]", "[^]a]", false},
        {"alt.x", "alt.*,!alt.x,alt.?", true},  // the last pattern that matches decides
        {"alt.xy", "alt.*,!alt.x*,alt.?", false},
    });
}

TEST(Wildmat, ManyStarsAgainstLongNamesStillDecideCorrectly) {
    const QByteArray as(80, 'a');
    ExpectAll({
        {as, "*?*?*?*?*?*?*?*?Z", false},
        {as + "Z", "*?*?*?*?*?*?*?*?Z", true},
        {as, "*a*a*a*a*a*a*a*a*b", false},
        {as + "b", "*a*a*a*a*a*a*a*a*b", true},
        {as, "a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*", true},
        {as, "[a]*[a]*[a]*[a]*[a]*[a]*[a]*[a]*[^a]", false},
    });
}
