// Text from files or the network on its way to a terminal. Control characters in it could move
// the cursor, retitle the window or reprogram keys, so they are shown escaped instead of sent.
#pragma once

#include <QString>

enum class TLineBreaks {
    lbEscape,  // for one line: a line feed in it is shown as "\x0a"
    lbKeep,    // for a message of several lines: line feeds stay
};

// Every C0 control (tab and carriage return among them) and DEL becomes "\x" and two hex digits,
// "\x1b"; every C1 control becomes "\u" and four, "\u009b", as it is a character of the text
// and not a byte. Everything else is left as it is.
QString TerminalSafe(const QString& text, TLineBreaks lineBreaks = TLineBreaks::lbEscape);
