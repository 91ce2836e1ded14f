// The upstream account from the command line: --upstream-tls, --upstream-user,
// --upstream-password-file, --upstream-plain-password and --accept-certificate store one part
// each and say what is stored.
#pragma once

#include <QString>
#include <QStringList>

#include "UpstreamAccount.h"

// The account in words, one setting a line, "Name: value"; the password only as stored or not.
QStringList AccountInWords(const TUpstreamAccount& account);

// --upstream-tls=off|tls|starttls: stores the mode; a stored upstream port follows it (119 and
// 563, see PortAfterTlsChange).
int RunUpstreamTlsVerb(const QString& value);
// --upstream-user=NAME: stores the user name; an empty NAME signs out, removing the password too.
int RunUpstreamUserVerb(const QString& value);
// --upstream-password-file=FILE: stores the first line of FILE ("-": standard input) as the
// password. A file that cannot be read or holds no password stores nothing.
int RunUpstreamPasswordFileVerb(const QString& value);
// --upstream-plain-password=yes|no: whether the password may go over a connection without TLS.
int RunUpstreamPlainPasswordVerb(const QString& value);
// --accept-certificate=FINGERPRINT: trusts the certificate with that SHA-256 fingerprint; an
// empty value forgets it.
int RunAcceptCertificateVerb(const QString& value);
