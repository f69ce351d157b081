/*
 * Runs the history sheet around three awaited store calls: listing a file's versions, fetching the
 * text of one, and restoring it. open() resets the state and starts load(), which selects the
 * first version and thereby starts loadPreview(); ask() then confirm() lead to restore(), which
 * closes the sheet on success. The user may move on during a wait, so each coroutine copies
 * m_generation beforehand and compares it afterwards to recognise an outdated answer.
 */
#include "panel/FileHistoryController.h"

#include "core/PathText.h"
#include "core/Text.h"
#include "store/ProjectManager.h"

#include <QPointer>

FileHistoryController::FileHistoryController(ProjectManager& pm, QObject* parent)
    : QObject(parent)
    , m_pm(pm)
    , m_versions(this) {}

void FileHistoryController::open(const QString& projectId, const QString& path) {
    m_projectId = projectId;
    m_path = path;
    // Must come before load(), which copies the new value; answers still awaited for the previous
    // file then no longer match.
    ++m_generation;
    m_loaded = false;
    m_versions.setPoints({});
    m_versions.setSelected({});
    m_selected.clear();
    m_preview.clear();
    m_confirming = false;
    setFailure({});
    m_shown = true;
    emit shownChanged();
    emit versionsChanged();
    emit previewChanged();
    emit confirmingChanged();
    load();
}

void FileHistoryController::close() {
    // Bumped even if the sheet is already hidden, so a pending list or preview is dropped.
    ++m_generation;
    if (m_confirming) {
        m_confirming = false;
        emit confirmingChanged();
    }
    if (!m_shown) return;
    m_shown = false;
    emit shownChanged();
}

QCoro::Task<> FileHistoryController::load() {
    QPointer<FileHistoryController> self(this);
    const int generation = m_generation;
    const QList<Checkpoint> versions = co_await m_pm.fileHistory(m_projectId, m_path);
    // self is tested first, because comparing m_generation reads a member of an object that may be
    // gone.
    if (!self || generation != m_generation) co_return;
    m_versions.setPoints(versions);
    m_loaded = true;
    emit versionsChanged();
    if (!versions.isEmpty()) select(versions.first().id);
}

void FileHistoryController::select(const QString& id) {
    m_selected = id;
    m_versions.setSelected(id);
    emit previewChanged();
    loadPreview(id);
}

// The id is taken by value: the coroutine outlives the caller's string across the wait.
QCoro::Task<> FileHistoryController::loadPreview(QString id) {
    QPointer<FileHistoryController> self(this);
    const int selection = ++m_selection;
    const int generation = m_generation;
    const std::optional<QString> text = co_await m_pm.fileContent(m_projectId, m_path, id);
    // Selecting A then B may set the counter to 1 then 2; A's late text still holds 1 and is
    // dropped.
    if (!self || selection != m_selection || generation != m_generation) co_return;
    // A missing text gives an empty preview, which makes canRestore() false, so ask() does
    // nothing.
    m_preview = text ? Text::firstCharacters(*text, previewLimit) : QString();
    emit previewChanged();
}

void FileHistoryController::ask() {
    if (!canRestore() || m_busy || m_confirming) return;
    m_confirming = true;
    emit confirmingChanged();
}

void FileHistoryController::cancel() {
    if (!m_confirming) return;
    m_confirming = false;
    emit confirmingChanged();
}

void FileHistoryController::confirm() {
    if (!m_confirming || m_busy) return;
    m_confirming = false;
    emit confirmingChanged();
    if (m_selected.isEmpty()) return;
    restore(m_selected);
}

void FileHistoryController::setFailure(const QString& failure) {
    if (m_failure == failure) return;
    m_failure = failure;
    emit failureChanged();
}

void FileHistoryController::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged();
}

QCoro::Task<> FileHistoryController::restore(QString id) {
    QPointer<FileHistoryController> self(this);
    const int generation = m_generation;
    const QString path = m_path;
    setBusy(true);
    setFailure({});
    const RestoreOutcome done = co_await m_pm.restoreFile(m_projectId, path, id);
    if (!self) co_return;
    // Cleared before generations are compared: the flag is shared by successive sheets, and one
    // opened meanwhile would otherwise stay busy.
    setBusy(false);
    // A failure leaves the sheet as it was, list and preview alike, and says why.
    if (!done) {
        if (generation == m_generation)
            setFailure(QStringLiteral("Retablissement impossible : ") + *done.failure);
        co_return;
    }
    emit restored(path);
    // Another file's sheet may have been opened during the wait, and it must stay open.
    if (generation == m_generation) close();
}

QString FileHistoryController::shownPath() const {
    return PathText::shown(m_path);
}
