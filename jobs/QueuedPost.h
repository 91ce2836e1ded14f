// What the upload job reads and changes in a queued post's text, apart from the network: the
// text itself, its header values, the identifier every attempt to send it carries, and whether
// a refusal means the server has the article already.
#pragma once

#include <QByteArray>
#include <QString>

// The article text of a queue file: its bytes up to the first NUL, if any.
QByteArray PostText(const QByteArray& file);

// The value of the first header line with this name (letter case aside), continuation lines
// joined and blanks trimmed; empty when the header has none. The header ends at the first empty
// line.
QByteArray PostHeader(const QByteArray& text, const QByteArray& name);

// A new, unique article identifier, "<...@domain>", in the domain of the From address when it has
// a usable one, else in the domain of this machine's name, else in "parlowen.invalid".
QByteArray NewMessageId(const QByteArray& from);

// The text with a Message-ID header line added as the last line of its header, in the line ends
// the text uses.
QByteArray WithMessageId(const QByteArray& text, const QByteArray& id);

// True when a refused post's reply says the server has the article already (INN: "441 435
// Duplicate"): the article is on the server, so the post is done. Not to be trusted after the
// server said it has no article with that identifier (430 to STAT): INN also remembers the
// identifiers of articles it refused, and calls a second attempt a duplicate.
bool IsDuplicateRefusal(const QByteArray& reply);
