#pragma once

#include "core/CancellationToken.h"
#include "models/HttpClientError.h"
#include "models/OllamaError.h"
#include "models/OllamaMessage.h"
#include "models/StreamChunk.h"

#include <QCoroAsyncGenerator>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

/// The one client of the model servers: the local server on this machine, the account
/// server's cloud relay and the Ollama cloud. It chooses the route of each model, knows which
/// local models can chat (after checkStatus()), looks up and caches each model's capabilities
/// and context length, streams chat answers and runs one-shot prompts. It also holds the
/// model-name rules of menus and labels.
///
/// One instance lives on the main thread for the whole process (shared()); its caches only
/// grow. The local address is http://127.0.0.1:11434/ unless OLLAMA_HOST says otherwise.
/// Secrets (session token, personal cloud key) are read from the keychain once a session and
/// only ever sent to their own server.
class OllamaClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList models READ models NOTIFY modelsChanged)
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY isOnlineChanged)

public:
    /// Where a chat request goes and how it is signed.
    struct Route {
        QUrl url;
        bool remote = false;    // the request leaves the machine
        QString wireModel;      // the model name written into the request body
        bool viaServer = false; // through the account server's relay
        std::optional<QString> bearer;

        friend bool operator==(const Route&, const Route&) = default;
    };

    explicit OllamaClient(QUrl baseURL, QObject* parent = nullptr);
    ~OllamaClient() override;

    /// The process's client, on the local server's address.
    static OllamaClient& shared();

    // Addresses

    /// The local server's root: http://127.0.0.1:11434/, or what OLLAMA_HOST says ("host",
    /// "host:port", "scheme://host:port", ":port"), read at each call.
    [[nodiscard]] static QUrl localBaseURL();
    /// The Ollama cloud's root (https://ollama.com/); KORVU_OLLAMA_CLOUD_URL may name another
    /// https root, for tests.
    [[nodiscard]] static QUrl cloudBaseURL();
    [[nodiscard]] QUrl baseURL() const { return m_baseURL; }

    // Routes, status and model facts

    /// The route of a chat request for `model` given the stored secrets (pure).
    [[nodiscard]] static Route chatEndpoint(const QString& model,
                                            const std::optional<QString>& accountToken,
                                            const std::optional<QString>& cloudKey);
    /// The same route, reading from `secret` (a service name to its stored secret) only what
    /// it needs: nothing for a local model, the cloud key only when there is no account token.
    [[nodiscard]] static Route
    chatEndpoint(const QString& model,
                 const std::function<std::optional<QString>(const QString& service)>& secret);
    /// Each name keeps "cloud" or gets ":cloud" appended; later duplicates are dropped.
    [[nodiscard]] static QStringList suffixCloud(const QStringList& names);

    [[nodiscard]] QStringList models() const { return m_models; }
    [[nodiscard]] bool isOnline() const { return m_isOnline; }

    /// Refreshes `models` (local models that can chat, sorted) and `isOnline`.
    QCoro::Task<bool> checkStatus();
    /// The cloud models offered to the user, sorted; empty when no route answers.
    QCoro::Task<QStringList> cloudCatalog();
    QCoro::Task<std::optional<QSet<QString>>> capabilities(QString name);
    QCoro::Task<std::optional<bool>> supportsVision(QString name);
    QCoro::Task<std::optional<qint64>> contextLength(QString name);
    /// The first local-then-cloud, gemma-first model whose capabilities contain "audio".
    QCoro::Task<std::optional<QString>> firstAudioModel();

    // Chat

    /// Streams one answer: tokens, thinking, native tool calls, then `done` with its
    /// statistics. The request starts at once. The stream ends quietly when the body ends,
    /// when `cancel` fires (the request is aborted at once) or when the generator is dropped;
    /// it throws OllamaError, or HttpClientError for a failure of the HTTP client.
    QCoro::AsyncGenerator<StreamChunk>
    chatStream(QString model, QList<OllamaMessage> messages, int maxTokens, double temperature,
               std::optional<QList<QJsonObject>> tools = std::nullopt,
               std::shared_ptr<CancellationToken> cancel = nullptr);
    /// One user message, the whole answer as trimmed text; nothing on any failure.
    QCoro::Task<std::optional<QString>> chatOnce(QString model, QString prompt,
                                                 QStringList attachments, int maxTokens);
    /// The error text of a failed reply body: its "error" text, else the body itself.
    [[nodiscard]] static std::optional<QString> extractError(const QByteArray& body);
    /// The French text for a failed cloud reply.
    [[nodiscard]] static QString friendlyCloudHTTPError(int status, const QString& text);
    /// Said wherever a server text mentions a retired model.
    static const QString retiredModelSentence;
    /// The longest streamed line (and error body) read; a longer line ends the stream with
    /// an error rather than growing without bound.
    static constexpr qsizetype maxStreamLineBytes = 16 * 1024 * 1024;

    // Model names and choice

    /// How a model is shown: cloud models under the application's tier names.
    [[nodiscard]] static QString nomAffichage(const QString& name);
    /// The label of a model in a choice list.
    [[nodiscard]] static QString nomChoix(const QString& name);
    /// Whether the model is the strong cloud tier: glm-5.3 without "flash".
    [[nodiscard]] static bool estCime(const QString& name);
    /// Whether the model is one of the application's own cloud tiers (glm-5.3, flash or not).
    [[nodiscard]] static bool estKorvu(const QString& name);
    /// The cloud tiers to offer, fast tier first.
    [[nodiscard]] static QStringList choixCloud(const QStringList& names);
    /// At most one cloud model to propose; a local model is never proposed.
    [[nodiscard]] static QStringList choixUtilisateur(const QStringList& names,
                                                      const std::optional<QString>& prefere);
    /// The nearest available replacement of the same kind (local or cloud).
    [[nodiscard]] static std::optional<QString> choixProche(const QString& current,
                                                            const QStringList& names);

signals:
    void modelsChanged();
    void isOnlineChanged();

private:
    struct ShowInfo {
        std::optional<QSet<QString>> caps;
        bool retired = false;
    };

    QCoro::Task<ShowInfo> showInfo(QString name);
    void setStatus(bool online, std::optional<QStringList> models);

    inline static const QString accountSecret = QStringLiteral("com.korvu.account");
    inline static const QString cloudKeySecret = QStringLiteral("com.korvu.ollama-cloud");

    // What the account session provides.
    [[nodiscard]] static std::optional<QString> storedSecret(const QString& service);
    [[nodiscard]] static QUrl accountServerBase();
    [[nodiscard]] static QString deviceIdentity();

    QUrl m_baseURL;
    QNetworkAccessManager* m_session;       // status, show and one-shot requests
    QNetworkAccessManager* m_sharedSession; // cloud catalogue
    QStringList m_models;
    bool m_isOnline = false;
    QHash<QString, ShowInfo> m_showCache;
    QHash<QString, qint64> m_contextCache;
};
