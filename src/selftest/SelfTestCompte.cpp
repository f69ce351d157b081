// The group "Compte Korvu (<serveur>)": a throw-away account on the account server named for
// the run, its state read back, one small cloud call through the server's relay, the sign-out.
#include "models/AccountStore.h"
#include "models/HttpClientError.h"
#include "models/OllamaClient.h"
#include "models/OllamaError.h"
#include "models/OllamaMessage.h"
#include "selftest/SelfTestGroups.h"
#include "store/KeychainStore.h"

#include <QCoroAsyncGenerator>
#include <QRandomGenerator>
#include <QSettings>
#include <QVariant>
#include <exception>

namespace {

const QString sessionService = QStringLiteral("com.korvu.account");
const QString emailKey = QStringLiteral("accountEmail");
const QString serverKey = QStringLiteral("korvuServerURL");
const QString sansCompteKey = QStringLiteral("sansCompte");

// Lower-case hex of `bytes` random bytes from the system's generator.
QString randomHex(int bytes) {
    QByteArray data(bytes, Qt::Uninitialized);
    for (char& byte : data)
        byte = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(data.toHex());
}

// Fresh for every run, so that no one can guess them from the process; never printed.
struct ThrowAwayAccount {
    QString email =
        QStringLiteral("__autotest__-") + randomHex(8) + QStringLiteral("@autotest.korvu.app");
    QString password = QStringLiteral("Autotest-") + randomHex(16);
};

// The session and the settings the account client writes, put back as they were when the group
// ends; the run's server is given to the client in memory only. In a whole run the keyring item
// is the run's own and the settings are the private root's, so a run stopped before this puts
// anything back has touched nothing of the user's.
class BorrowedSession {
public:
    explicit BorrowedSession(const QString& server)
        : m_token(KeychainStore::get(sessionService))
        , m_email(QSettings().value(emailKey))
        , m_server(QSettings().value(serverKey))
        , m_sansCompte(QSettings().value(sansCompteKey)) {
        AccountStore::setServerOverride(server);
    }
    BorrowedSession(const BorrowedSession&) = delete;
    BorrowedSession& operator=(const BorrowedSession&) = delete;
    ~BorrowedSession() {
        AccountStore::setServerOverride(std::nullopt);
        if (m_token) {
            (void)KeychainStore::set(*m_token, sessionService);
        } else {
            KeychainStore::deleteItem(sessionService);
        }
        putBack(emailKey, m_email);
        putBack(serverKey, m_server);
        putBack(sansCompteKey, m_sansCompte);
    }

private:
    static void putBack(const QString& key, const QVariant& value) {
        QSettings settings;
        if (value.isValid()) {
            settings.setValue(key, value);
        } else {
            settings.remove(key);
        }
    }

    std::optional<QString> m_token;
    QVariant m_email;
    QVariant m_server;
    QVariant m_sansCompte;
};

// The description of a failed cloud call; empty when the stream ended normally.
QCoro::Task<std::optional<QString>> cloudCallFailure() {
    const QList<OllamaMessage> messages{
        OllamaMessage(QStringLiteral("user"), QStringLiteral("dis ok"))};
    try {
        QCoro::AsyncGenerator<StreamChunk> stream = OllamaClient::shared().chatStream(
            QStringLiteral("glm-5.3-flash:cloud"), messages, 20, 0.0, std::nullopt);
        for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
        }
    } catch (const OllamaError& error) {
        co_return error.description();
    } catch (const HttpClientError& error) {
        co_return error.description();
    } catch (const std::exception& error) {
        co_return QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

bool speaksPlainly(const QString& description) {
    const QString lower = description.toLower();
    for (const char* word : {"cle", "ollama c", "modele", "injoignable", "messages"}) {
        if (lower.contains(QLatin1String(word))) return true;
    }
    return false;
}

} // namespace

QCoro::Task<> SelfTest::testCompte(const QString& serveur) {
    printLine(QStringLiteral("\nCompte Korvu (") + oneLine(serveur) + QLatin1Char(')'));
    const BorrowedSession borrowed(serveur);
    const ThrowAwayAccount account;

    const AccountStore::Result signedUp =
        co_await AccountStore::signUp(account.email, account.password);
    if (std::holds_alternative<AccountStore::Info>(signedUp)) {
        expect(true, QStringLiteral("inscription au serveur Korvu"));
    } else {
        const QString refusal = std::get<AccountStore::AccountError>(signedUp).message;
        const AccountStore::Result signedIn =
            co_await AccountStore::signIn(account.email, account.password);
        if (!std::holds_alternative<AccountStore::Info>(signedIn)) {
            expect(false, QStringLiteral("inscription ou connexion au serveur"), refusal);
            co_return;
        }
        expect(true, QStringLiteral("inscription refusee (compte deja la), connexion ok"));
    }

    const std::optional<AccountStore::Info> state = co_await AccountStore::refresh();
    expect(state.has_value(), QStringLiteral("l'etat du compte est recupere (api/me)"));

    const std::optional<QString> failure = co_await cloudCallFailure();
    if (!failure || failure->isEmpty()) {
        skip(QStringLiteral("modele cloud indisponible depuis ce serveur de test"));
    } else {
        expect(speaksPlainly(*failure), QStringLiteral("l'erreur cloud est parlante"), *failure);
    }

    AccountStore::signOut();
    expect(!KeychainStore::get(sessionService),
           QStringLiteral("deconnexion : jeton efface du Trousseau"));
}
