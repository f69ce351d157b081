#pragma once

#include <QString>

/// Why an exchange with a mail server failed. The codes keep the URL error names that the
/// callers test; the user is told the kind of cause (network, sign-in, server, value), never
/// the code itself.
struct ErreurCourriel {
    enum class Code {
        cannotConnectToHost,        // no valid server to connect to
        timedOut,                   // opening, or a read, went past its time limit
        connexion,                  // the connection or its TLS handshake failed (see detail)
        userAuthenticationRequired, // the server refused the sign-in
        cannotParseResponse,        // IMAP: SELECT or FETCH refused, or a reply out of bounds
        badServerResponse,          // SMTP: a step was refused
        valeurRefusee,              // a value that would change the command (CR, LF, NUL...)
        sansConfirmation,           // SMTP: the message's end went and no answer came back
        envoiRetenu,                // SMTP: the caller held the message back before its end
    };

    Code code;
    QString detail; // the connection's own error text; never holds a secret

    bool operator==(const ErreurCourriel&) const = default;

    /// The cause as the user is told it, without a closing period: what went wrong (the
    /// network, the sign-in, the server, a value) and what to do.
    [[nodiscard]] QString cause() const {
        switch (code) {
        case Code::cannotConnectToHost:
            return QStringLiteral("aucun serveur de messagerie n'est connu pour cette adresse");
        case Code::timedOut:
            return QStringLiteral("le serveur de messagerie ne répond pas (réseau lent ou coupé), "
                                  "réessaie plus tard");
        case Code::connexion:
            return QStringLiteral("la connexion au serveur de messagerie a échoué ou a été "
                                  "coupée (réseau), réessaie plus tard");
        case Code::userAuthenticationRequired:
            return QStringLiteral("vérifie l'adresse et le mot de passe d'application");
        case Code::cannotParseResponse:
            return QStringLiteral("le serveur de messagerie a refusé la lecture de la boîte");
        case Code::badServerResponse:
            return QStringLiteral("le serveur d'envoi a refusé le message");
        case Code::valeurRefusee:
            return QStringLiteral("une adresse, le sujet ou le texte est refusé (vide, ou avec un "
                                  "saut de ligne ou un caractère de contrôle)");
        case Code::sansConfirmation:
            return QStringLiteral("la connexion s'est interrompue après la fin du message, avant "
                                  "la réponse du serveur : il est peut-être parti, vérifie tes "
                                  "messages envoyés");
        case Code::envoiRetenu:
            return QStringLiteral("l'envoi a été arrêté avant la fin du message, rien n'est parti");
        }
        return QStringLiteral("vérifie la configuration");
    }
};
