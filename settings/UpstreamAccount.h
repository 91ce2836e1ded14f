// How the program signs in to the user's upstream news server: the TLS mode, the user name, the
// certificate the user chose to trust although it could not be verified, and whether a password
// may go over a connection without TLS. These are registry values of their own beside the options
// record, whose layout other programs rely on. The password lives in a file of the program's home
// that only the user can read, never in the hive.
#pragma once

#include <QString>

enum class TTlsMode : int {
    Off = 0,       // plain NNTP
    Tls = 1,       // TLS from the first byte (usually port 563)
    StartTls = 2,  // plain connection upgraded with STARTTLS
};

// Far more than a news server takes on its command line: a longer text is no password.
inline constexpr qsizetype MaxUpstreamPasswordBytes = 1024;

struct TUpstreamAccount {
    TTlsMode TlsMode = TTlsMode::Off;
    QString UserName;             // empty: never sign in
    QString Password;             // read from the password file; empty when there is none
    QString AcceptedFingerprint;  // SHA-256 of a certificate the user trusts, "AB:CD:…"; or empty
    bool AllowPlainPassword = false;
};

// The stored account; missing values read as the defaults above, a missing or unreadable
// password file as an empty password.
TUpstreamAccount ReadUpstreamAccount();
// Stores every field. The password file is written through a new file and a rename, mode 0600;
// an empty password removes it. Raises std::runtime_error with a message naming what failed.
void WriteUpstreamAccount(const TUpstreamAccount& account);
// Stores only the trusted certificate's fingerprint (empty forgets it).
void WriteAcceptedFingerprint(const QString& fingerprint);
// Where the password is kept.
QString PasswordFilePath();
// A SHA-256 fingerprint as stored: upper-case hex pairs joined by ':'. Takes 64 hex digits in
// either case, bare or in pairs joined by ':', with blanks around them; empty for anything else.
QString NormalisedFingerprint(const QString& text);
// A control character, such as a line break, would end the command that carries the text and
// start another: no user name or password may hold one.
bool HoldsControlCharacter(const QString& text);
// The option's text ("off", "tls", "starttls") and back; false for any other text.
QString TlsModeText(TTlsMode mode);
bool ParseTlsMode(const QString& text, TTlsMode& mode);
