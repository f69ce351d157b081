#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

/// The GitHub device-code sign-in, one exchange at a time: the effective OAuth client
/// identifier, the device-code request, one token poll, the login lookup, and the two decoders
/// of GitHub's JSON replies. GitHub's hosts come from GitHubHosts. Main thread; stateless.
namespace Connecteurs {

/// GitHub's answer to the device-code request.
struct DeviceCode {
    QString deviceCode;
    // What the user types on the verification page.
    QString userCode;
    QUrl verifyURL;
    // GitHub's minimum interval between polls, in seconds.
    qint64 interval = 5;

    bool operator==(const DeviceCode&) const = default;
};

/// The outcome of one token poll.
struct Attente {
    enum class Kind {
        patienter, // not confirmed yet
        ralentir,  // GitHub asks to poll more slowly
        jeton,     // the access token is `text`
        incident,  // a passing failure, `text` says which; polling goes on
        echec,     // a final failure, `text` says which
    };
    Kind kind = Kind::patienter;
    QString text;

    bool operator==(const Attente&) const = default;
};

/// The application's own OAuth client identifier: none is built in, so the "githubClientID"
/// setting must supply one.
inline const QString builtinClientID;

/// The "githubClientID" setting trimmed of white space, or the built-in identifier when that
/// is absent or blank. Read afresh at each request.
QString githubClientID();

/// The text shown when no client identifier is known.
QString pasDIdentifiantText();
/// The text shown when GitHub answered the device-code request with an error status.
QString statutHTTPText(int status);

/// Asks GitHub for a device code; on failure, the French sentence to show.
QCoro::Task<std::variant<DeviceCode, QString>> beginConnect();
/// Asks once whether the user has confirmed the code; never fails.
QCoro::Task<Attente> poll(DeviceCode code);
/// The login of the token's account; nothing when the lookup fails.
QCoro::Task<std::optional<QString>> loginGitHub(QString token);

/// A device code from its JSON reply; nothing when a required member is missing or the
/// verification page is no http(s) address.
std::optional<DeviceCode> decoderCodeAppareil(const QJsonObject& reply);
/// The outcome of a poll's JSON reply.
Attente decoderPoll(const QJsonObject& reply);

} // namespace Connecteurs
