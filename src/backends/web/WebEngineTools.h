#pragma once

#include "backends/web/LockedDocument.h"
#include "backends/web/PilotPage.h"
#include "backends/web/WebCheck.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

/// What needs the web engine: the page check, the page-to-PDF export, the pilot's page and the
/// mail reader's locked profile. They live in a library of their own, opened the first time one
/// of them is used (or a view shows a page), so that a run that never loads a page never maps
/// the web engine. A process without a graphical application object (a headless mode) cannot
/// host the engine: there they run in a worker program, korvu-web-worker, started on first use
/// and kept for the rest of the run. Pages nobody sees (the check, the PDF, the pilot's page)
/// never reach a Wayland compositor, which places and focuses every window it is given where it
/// likes: in a Wayland session they are drawn in the worker, on the offscreen platform. Main
/// thread only.
class WebEngineTools {
public:
    virtual ~WebEngineTools() = default;

    /// The library's file and its entry, a function answering its one `WebEngineTools`.
    static constexpr const char* libraryFile = "libkorvu_webengine.so";
    static constexpr const char* entryName = "korvu_webengine_tools";
    using Entry = WebEngineTools* (*)();

    /// The tools: in a graphical application the library, opened on the first call (null when
    /// it cannot be opened, with the reason in `error`); otherwise the web worker's.
    static WebEngineTools* shared(QString* error = nullptr);
    /// The tools for the pages nobody sees: shared() in a graphical application that draws off
    /// screen, or on an X display outside a Wayland session (there a window placed off the
    /// screen that takes no focus is never seen, and gives WebGL the display's OpenGL);
    /// otherwise the web worker's.
    static WebEngineTools* hidden(QString* error = nullptr);
    /// Whether the session is a Wayland one (WAYLAND_DISPLAY or XDG_SESSION_TYPE says so), where
    /// no hidden page may have a window on a display.
    static bool waylandSession();
    /// Runs in a graphical application just before the library is first opened: the window
    /// makes there the graphics context the engine's pages share with it.
    static void setBeforeOpening(void (*prepare)());

    /// See WebCheck::run and WebCheck::pdf.
    virtual QCoro::Task<WebCheck::Report> check(QUrl url, double settleSeconds, double timeout) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> pdf(QUrl url, double timeout) = 0;
    /// A new pilot page, reaching this machine only until told otherwise.
    virtual PilotPage* newPilotPage(QObject* parent) = 0;
    /// A new profile that shows one document and loads nothing else. Window only.
    virtual std::unique_ptr<LockedDocument> newLockedDocument() = 0;
    /// A new web profile that keeps nothing (off the record, no cache), owned by `parent`: a
    /// page the agent rewrote shows its content on disk. Window only.
    virtual QObject* newPreviewProfile(QObject* parent) = 0;
};
