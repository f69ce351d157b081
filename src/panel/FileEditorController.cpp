#include "panel/FileEditorController.h"

#include "core/PathText.h"
#include "models/MediaKind.h"
#include "panel/FileNodeRow.h"
#include "store/ProjectManager.h"

#include <QImageReader>
#include <QPointer>
#include <QTimer>

namespace {

QString kindName(MediaKind::Value kind) {
    switch (kind) {
    case MediaKind::texte:
        return QStringLiteral("texte");
    case MediaKind::image:
        return QStringLiteral("image");
    case MediaKind::video:
        return QStringLiteral("video");
    case MediaKind::audio:
        return QStringLiteral("audio");
    case MediaKind::pdf:
        return QStringLiteral("pdf");
    case MediaKind::inconnu:
        break;
    }
    return QStringLiteral("inconnu");
}

} // namespace

FileEditorController::FileEditorController(ProjectManager& pm, QObject* parent)
    : QObject(parent)
    , m_pm(pm) {}

QString FileEditorController::kind() const {
    return kindName(MediaKind::of(m_path));
}

bool FileEditorController::isMedia() const {
    const MediaKind::Value kind = MediaKind::of(m_path);
    return kind == MediaKind::image || kind == MediaKind::video || kind == MediaKind::audio ||
           kind == MediaKind::pdf;
}

bool FileEditorController::isTimed() const {
    const MediaKind::Value kind = MediaKind::of(m_path);
    return kind == MediaKind::video || kind == MediaKind::audio;
}

QUrl FileEditorController::fileUrl() const {
    if (m_path.isEmpty() || m_projectId.isEmpty()) return {};
    // The place named in the workspace would be read through its links, wherever they lead.
    if (nameRefusal()) return {};
    const auto location = m_pm.workspaceFileURL(m_projectId, m_path);
    return location ? QUrl::fromLocalFile(*location) : QUrl();
}

QString FileEditorController::shownPath() const {
    return PathText::shown(m_path);
}

std::optional<QString> FileEditorController::nameRefusal() const {
    if (!PathText::hasControlCharacter(m_path) &&
        !(isMedia() && PathText::hasUndecodedByte(m_path)))
        return std::nullopt;
    return WorkspaceError::notText(PathText::shown(m_path)).description();
}

QString FileEditorController::mediaRefusal() const {
    if (m_path.isEmpty() || m_projectId.isEmpty() || !isMedia()) return {};
    if (const auto refusal = nameRefusal()) return *refusal;
    const auto location = m_pm.workspaceFileURL(m_projectId, m_path);
    return location ? QString() : location.errorDescription();
}

void FileEditorController::setContent(const QString& content) {
    if (m_readOnly || content == m_content) return;
    const bool couldSave = canSave();
    m_content = content;
    updateDirty();
    emit contentChanged();
    if (couldSave != canSave()) emit canSaveChanged();
}

void FileEditorController::updateDirty() {
    if (m_content.size() == m_originalContent.size() && m_content == m_originalContent) {
        m_dirty = false;
        return;
    }
    // Texts that only differ in how an accent is composed are the same text.
    if (!m_originalComposed)
        m_originalComposed = m_originalContent.normalized(QString::NormalizationForm_C);
    m_dirty = m_content.normalized(QString::NormalizationForm_C) != *m_originalComposed;
}

void FileEditorController::setState(const QString& content, const QString& original,
                                    const QString& error) {
    const bool couldSave = canSave();
    const bool errorChanged = error != m_loadError;
    if (!original.isSharedWith(m_originalContent)) m_originalComposed.reset();
    m_content = content;
    m_originalContent = original;
    m_loadError = error;
    updateDirty();
    emit contentChanged();
    if (errorChanged) emit loadErrorChanged();
    if (couldSave != canSave()) emit canSaveChanged();
}

void FileEditorController::open(const QString& projectId, const QString& path) {
    m_projectId = projectId;
    m_path = path;
    emit fileChanged();
    load();
}

void FileEditorController::load() {
    m_readOnly = false;
    m_lines.setText({});
    if (m_path.isEmpty() || m_projectId.isEmpty() || isMedia()) return setState({}, {}, {});
    if (const auto refusal = nameRefusal()) return setState({}, {}, *refusal);
    const auto text = m_pm.peekFile(m_projectId, m_path);
    if (!text) return setState({}, {}, text.errorDescription());
    m_pm.noteFileSeen(m_projectId, m_path);
    m_readOnly = text->size() > editableLimit;
    m_lines.setText(m_readOnly ? *text : QString());
    setState(*text, *text, {});
}

void FileEditorController::save() {
    // Nothing that was not read as text is ever written back.
    if (!canSave() || m_path.isEmpty() || isMedia()) return;
    const auto written = m_pm.writeFile(m_projectId, m_path, m_content);
    if (!written) return setState(m_content, m_originalContent, written.errorDescription());
    setState(m_content, m_content, {});
    setSavedFlash(true);
    // Each save hides the confirmation 1.6 s later, an earlier one included.
    QTimer::singleShot(savedFlashMs, this, [this] { setSavedFlash(false); });
}

void FileEditorController::revert() {
    setContent(m_originalContent);
}

void FileEditorController::describe() {
    emit askRequested(FileNodeRow::describeRequest(m_path));
}

void FileEditorController::timeline() {
    emit askRequested(FileNodeRow::timelineRequest(m_path));
}

void FileEditorController::close() {
    emit closeRequested();
}

QSizeF FileEditorController::imagePixelSize() const {
    const QUrl url = fileUrl();
    if (url.isEmpty()) return {1, 1};
    QImageReader reader(url.toLocalFile());
    const QSize size = reader.size();
    return {qreal(std::max(1, size.width())), qreal(std::max(1, size.height()))};
}

void FileEditorController::setSavedFlash(bool shown) {
    if (m_savedFlash == shown) return;
    m_savedFlash = shown;
    emit savedFlashChanged();
}
