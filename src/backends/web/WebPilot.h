#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <chrono>
#include <optional>

class PilotPage;

/// The browser pilot: one hidden page that the agent uses as a person would. It loads an
/// address, lists the visible controls, clicks one by its text, fills a field by its label,
/// reads the page's text and takes screenshots. The page stays loaded between calls until the
/// next load replaces it or reset() drops it. One process-wide object on the main thread; its
/// page comes from the web engine's library (WebEngineTools), opened on the first load.
class WebPilot : public QObject {
    Q_OBJECT

public:
    // The pair every action answers: whether it worked, and the French sentence saying so.
    struct Answer {
        bool ok = false;
        QString message;
    };

    // A message with the page's address and controls, and the page's screenshot (PNG, base64).
    struct Report {
        QString text;
        std::optional<QString> screenshot;
    };

    // The one pilot, created on first use with no page.
    static WebPilot& shared();

    explicit WebPilot(QObject* parent = nullptr);
    ~WebPilot() override;

    // Loads an http(s) address and waits for it at most `timeout`. With `remoteAllowed` false
    // the page may only ever reach this machine (the user was not asked): a load, a redirect or
    // a later navigation to another host is refused, like any address that is not http(s).
    QCoro::Task<Answer> open(QUrl address, std::chrono::milliseconds timeout, bool remoteAllowed);
    // The message, the page's address, its interactive elements, and a screenshot.
    QCoro::Task<Report> report(QString message);
    // Whether a page is loaded (a view that has an address).
    [[nodiscard]] bool hasPage() const;
    // Clicks the visible element whose text best matches.
    QCoro::Task<Answer> click(QString text);
    // Fills the visible field whose label best matches; for a menu, picks the first option
    // whose text contains the value.
    QCoro::Task<Answer> fill(QString label, QString value);
    // The page's visible text, at most 6000 characters.
    QCoro::Task<QString> pageText();
    // The visible interactive elements, one per line.
    QCoro::Task<QString> elements();
    // Drops the page; the next open() starts a fresh one.
    void reset();
    // The page's address as last recorded, "(aucune page)" when there is none.
    [[nodiscard]] QString currentURL() const { return m_currentURL; }
    // The page as a base64 PNG, or nothing without a page.
    QCoro::Task<std::optional<QString>> screenshotB64();

    // The text as a JavaScript string literal.
    static QString jsQuote(const QString& text);
    // Whether the pilot may load that address: http(s) only, and this machine only unless
    // remote pages are allowed.
    static bool allowsAddress(const QUrl& address, bool remoteAllowed);
    // Whether a page of the pilot may fetch that address (a frame, a picture, a script, a
    // connection): this machine only unless remote pages are allowed.
    static bool allowsRequest(const QUrl& address, bool remoteAllowed);

signals:
    void loadSettled(bool ok);
    void scriptFinished(quint64 id, const QVariant& value);

private:
    PilotPage* ensureWebView();
    QCoro::Task<std::optional<QVariant>> eval(QString script);
    QCoro::Task<std::optional<QVariant>> evalWithin(QString script,
                                                    std::chrono::milliseconds limit);
    // Whether the page still runs scripts: one caught in an endless script holds its renderer,
    // and every later page of its site would wait on it.
    QCoro::Task<bool> responds();
    void noteViewAddress();

    QPointer<PilotPage> m_view;
    QString m_currentURL;
    quint64 m_nextScript = 1;
};
