#pragma once

#include <QString>

/// Why an exchange with a mail server failed. The codes keep the URL error names that the
/// callers test; the user is only ever told that the fetch or the send failed.
struct ErreurCourriel {
    enum class Code {
        cannotConnectToHost,        // no valid server to connect to
        timedOut,                   // opening, or a read, went past its time limit
        connexion,                  // the connection or its TLS handshake failed (see detail)
        userAuthenticationRequired, // the server refused the sign-in
        cannotParseResponse,        // IMAP: SELECT or FETCH refused, or a reply out of bounds
        badServerResponse,          // SMTP: a step was refused
        valeurRefusee,              // a value that would change the command (CR, LF, NUL...)
    };

    Code code;
    QString detail; // the connection's own error text; never holds a secret

    bool operator==(const ErreurCourriel&) const = default;
};
