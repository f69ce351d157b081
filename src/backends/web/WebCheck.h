#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

/// The headless page checker: loads one page in a hidden web view, lets it run, and reports its
/// script errors, failed resources, an unfinished load, a canvas left blank, style rules that
/// match nothing and readability problems; and the page-to-PDF export that shares its waiting.
/// Every run has its own view, dropped at the end; main thread only. Both run in the web
/// engine's library (WebEngineTools), opened on the first call.
namespace WebCheck {

struct Report {
    QStringList issues; // distinct, in order of arrival; the not-finished text last
    QString title;
    int canvasCount = 0;
    bool timedOut = false;
    std::optional<double> dominantShare;
    std::optional<QByteArray> screenshotPNG;
    QStringList orphanSelectors; // at most 8
    bool scrolls = false;
    QStringList quality; // key + "|" + message

    /// Nothing went wrong: no issue. Quality notes and orphan selectors never count.
    [[nodiscard]] bool isClean() const { return issues.isEmpty(); }
};

/// Collects the texts a run reports and whether its page finished loading.
struct Collector {
    QStringList issues;
    bool finished = false;

    /// Keeps the text trimmed at both ends; an empty one is ignored. Duplicates stay.
    void add(const QString& text);
    /// `issues` with every repeated text after its first occurrence removed.
    [[nodiscard]] QStringList uniqueIssues() const;
};

/// Checks the page at `url`; never fails: whatever goes wrong is an issue of the report (the
/// web engine missing included). Only http(s) addresses are loaded.
QCoro::Task<Report> run(QUrl url, double settleSeconds, double timeout);

/// The page at `url` as PDF, waiting at most `timeout` seconds for it to load; a page still
/// loading then is printed as it shows. Nothing when the load fails or printing fails.
QCoro::Task<std::optional<QByteArray>> pdf(QUrl url, double timeout);

/// The share (0 to 1) of a 48 x 48 sample of the picture that falls in its most frequent
/// colour bucket; nothing without a picture or for one 48 pixels wide or high or less.
std::optional<double> dominantColourShare(const std::optional<QByteArray>& png);

} // namespace WebCheck
