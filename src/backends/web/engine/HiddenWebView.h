#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>

class QQuickWindow;

/// One web page that runs and paints without being seen: a web view in a frameless tool window
/// that is shown (Chromium paints only mapped windows) but placed far off-screen and never takes
/// the focus; only made on the offscreen platform or an X display outside a Wayland session
/// (WebEngineTools::hidden()). Pages load in a private profile (no disk storage, no HTTP cache) and
/// may navigate only to http(s) addresses. The page checker and the PDF export each make one per
/// run and drop it at the end; main thread only.
///
///     HiddenWebView view({1280, 800});
///     view.load(url);
///     const auto end = co_await view.waitForLoad(20s);
///     const QVariant title = co_await view.evaluate("document.title");
class HiddenWebView : public QObject {
    Q_OBJECT

public:
    /// How a main-frame load ended.
    struct LoadEnd {
        enum class Kind {
            succeeded,
            failedBeforeCommit, // nothing reached the page: no server, no such host, refused
            failedAfterCommit
        };
        Kind kind = Kind::succeeded;
        QString errorText;
    };

    explicit HiddenWebView(QSize size, QObject* parent = nullptr);
    ~HiddenWebView() override;

    /// Whether the view could be made (the web engine is there).
    [[nodiscard]] bool isReady() const { return m_view != nullptr; }

    /// Runs `source` at document creation in every frame (or the main frame only), in the
    /// page's own script world, for every page loaded afterwards.
    void addUserScript(const QString& name, const QString& source, bool allFrames);

    /// Starts loading `url`. Only http(s) addresses are loaded; anything else ends at once as
    /// a failure before commit.
    void load(const QUrl& url);

    /// The first end of the current load, or nothing when `limit` passes first.
    QCoro::Task<std::optional<LoadEnd>> waitForLoad(std::chrono::milliseconds limit);

    /// Whether a load ended since the last load() started.
    [[nodiscard]] bool hasLoadEnded() const { return m_lastEnd.has_value(); }
    [[nodiscard]] std::optional<LoadEnd> lastLoadEnd() const { return m_lastEnd; }

    /// The result of a script in the page's main frame (JS values as QVariant); nothing when
    /// the script fails or does not answer within `limit`.
    QCoro::Task<std::optional<QVariant>>
    evaluate(QString script, std::chrono::milliseconds limit = std::chrono::seconds(15));

    /// What the view shows now, at the window's size; a null image when it cannot be grabbed.
    QImage grab();

    /// The page as a PDF document (A4, whole content); nothing when printing fails or does not
    /// end within `limit`.
    QCoro::Task<std::optional<QByteArray>> printToPdf(std::chrono::milliseconds limit);

    [[nodiscard]] QSize size() const;
    void resize(QSize size);

    /// The address the view shows now.
    [[nodiscard]] QUrl url() const;

    /// Whether the view accepts navigating its main frame to `url`.
    static bool isLoadable(const QUrl& url);

signals:
    /// A text the page posted through the reporting channel of its user scripts.
    void pageMessage(const QString& text);
    void loadEnded();
    void evaluated();
    void pdfReady();

private slots:
    void onLoadEnded(int status, const QString& errorText, int errorDomain);
    void onConsoleMessage(const QString& message);
    void onEvaluated(int id, const QVariant& result, bool ok);
    void onPdfReady(const QVariant& data);

private:
    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_view;
    std::optional<LoadEnd> m_lastEnd;
    int m_nextEvaluation = 0;
    QHash<int, std::optional<QVariant>> m_results;
    std::optional<QByteArray> m_pdf;
};

/// The prefix of a console message by which a user script reports to the host; the rest of the
/// message is the text.
inline constexpr char16_t hiddenWebViewReportPrefix[] = u"\u0001lomikCheck\u0001";
