#pragma once

#include <QByteArray>

// Whether the text matches the wildmat: patterns separated by commas, each with "*", "?",
// "[...]" (with ranges and "^" for "not"), "\" to quote; a pattern starting with "!" takes away
// what it matches. The last pattern that matches decides.
bool MatchesWildmat(const QByteArray& text, const QByteArray& wildmat);
