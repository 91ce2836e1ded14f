// What every transfer job does alike with its upstream connection: sign in with the user's
// account, let the client's own reason for ending the session (TLS, sign-in) stand over what
// the job saw of it, and offer to trust a certificate that was refused.
#pragma once

#include <QString>

#include "MessageBox.h"
#include "OptionsData.h"
#include "RunEnd.h"

class TNNTPClient;

// Points the client at the upstream server of the options, with their time-out, and the stored
// account (TLS mode, user, password, trusted certificate).
void PrepareUpstreamClient(TNNTPClient& client, const TOptionsData& options);

// When the client ended the session itself, the job's end becomes a refusal with the client's
// text, and a refused certificate's fingerprint is handed out for the user to trust.
void TakeSessionFailure(const TNNTPClient& client, TRunOutcome& outcome);

// Tells the user why a run stopped. When a certificate was refused, asks instead whether to
// trust it from now on, and stores its fingerprint on Yes.
void ReportRunEnd(TMessageKind kind, const QString& caption, const QString& text,
                  const QString& untrustedCertificate);

// Why a run stopped as the command line prints it on standard error: "parlowen: " and the text,
// made safe for a terminal (it may quote the server), then how to trust a refused certificate.
QString CommandLineStopText(const QString& text, const QString& untrustedCertificate);
