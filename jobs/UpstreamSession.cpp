#include "UpstreamSession.h"

#include <exception>

#include "NNTPClient.h"
#include "TerminalText.h"
#include "UpstreamAccount.h"

void PrepareUpstreamClient(TNNTPClient& client, const TOptionsData& options) {
    client.SetRemotePort(FieldText(options.HostPort));
    client.SetRemoteHost(FieldText(options.HostAddress));
    client.SetTimeOut(options.SocketTimeOut);
    client.SetAccount(ReadUpstreamAccount());
}

void TakeSessionFailure(const TNNTPClient& client, TRunOutcome& outcome) {
    switch (outcome.End) {
        case reUnreachable:
        case reSilent:
        case reConnectionLost:
        case reRefused:
            break;
        default:
            return;  // the user's cancel, the store, the dial-up: not the session's doing
    }
    if (client.SessionFailure().isEmpty()) {
        return;
    }
    outcome.End = reRefused;
    outcome.Text = client.SessionFailure();
    if (client.CertificateRefused()) {
        outcome.UntrustedCertificate = client.PeerFingerprint();
    }
}

void ReportRunEnd(TMessageKind kind, const QString& caption, const QString& text,
                  const QString& untrustedCertificate) {
    if (untrustedCertificate.isEmpty()) {
        ShowMessageBox(kind, caption, text);
        return;
    }
    const QString question =
        text + QStringLiteral(
                   "\n\nIf you know this is your news server's own certificate, "
                   "Parlowen can trust it from now on (and only it: a changed "
                   "certificate is checked again). Trust this certificate?");
    if (ShowMessageBox(TMessageKind::mkQuestion, caption, question) != TMessageAnswer::maYes) {
        return;
    }
    try {
        WriteAcceptedFingerprint(untrustedCertificate);
    } catch (const std::exception& e) {
        ShowMessageBox(TMessageKind::mkError, caption, QString::fromStdString(e.what()));
    }
}

QString CommandLineStopText(const QString& text, const QString& untrustedCertificate) {
    QString lines = QStringLiteral("parlowen: ") + TerminalSafe(text) + u'\n';
    if (!untrustedCertificate.isEmpty()) {
        lines += QStringLiteral(
                     "parlowen: if you know this is your news server's own "
                     "certificate, trust it from now on with: parlowen "
                     "--accept-certificate=") +
                 untrustedCertificate + u'\n';
    }
    return lines;
}
