// What the options dialog's account page and the account verbs share: the upstream port that
// follows the TLS mode.
#pragma once

#include <QString>

#include "UpstreamAccount.h"

// The upstream port once the TLS mode went from `from` to `to`: NNTP's port 119 becomes 563,
// the port of NNTP over TLS, when TLS is chosen, and 563 becomes 119 again when TLS is left.
// Any other port was chosen by the user and stays; so does every port while the mode stays.
QString PortAfterTlsChange(const QString& port, TTlsMode from, TTlsMode to);
