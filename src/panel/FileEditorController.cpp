#include "panel/FileEditorController.h"

#include "core/PathText.h"
#include "core/Utf8File.h"
#include "models/MediaKind.h"
#include "panel/FileNodeRow.h"
#include "store/ProjectManager.h"

#include <QCoroFuture>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <sys/stat.h>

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

// The length of the longest line, stopping once past `limit`.
qsizetype longestLine(const QString& text, qsizetype limit) {
    qsizetype longest = 0;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = text.size();
        longest = std::max(longest, end - start);
        if (longest > limit) break;
        start = end + 1;
    }
    return longest;
}

const QByteArray byteOrderMark("\xEF\xBB\xBF");

QString tooLarge(const QString& path) {
    return QStringLiteral("Fichier trop volumineux pour l'apercu : ") + PathText::shown(path);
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
    return m_mediaUrl;
}

QString FileEditorController::shownPath() const {
    return PathText::shown(m_path);
}

std::optional<QString> FileEditorController::nameRefusal() const {
    if (!PathText::hasControlCharacter(m_path)) return std::nullopt;
    return QStringLiteral("Nom avec un caractere de controle, non ouvert : ") +
           PathText::shown(m_path);
}

QString FileEditorController::mediaRefusal() const {
    return m_mediaRefusal;
}

QString FileEditorController::readOnlyNotice() const {
    if (!m_readOnly) return {};
    return m_content.size() > editableLimit || !m_longLine
               ? QStringLiteral(
                     "Fichier trop volumineux pour l'editeur : affiche en lecture seule.")
               : QStringLiteral("Ligne trop longue pour l'editeur : affiche en lecture seule.");
}

void FileEditorController::holdMedia() {
    const quint64 generation = ++m_mediaGeneration;
    m_mediaUrl.clear();
    m_mediaRefusal.clear();
    m_pixelSize = {1, 1};
    if (m_path.isEmpty() || m_projectId.isEmpty() || !isMedia()) {
        m_snapshotBytes.clear();
        return;
    }
    const QString unreadable = WorkspaceError::notText(PathText::shown(m_path)).description();
    if (const auto refusal = nameRefusal()) {
        m_mediaRefusal = *refusal;
        return;
    }
    if (isTimed()) {
        // Too large to copy: the player reads the file in place, on threads of its own, once
        // it is known to be a regular file inside the workspace.
        const auto real = m_pm.realFileLocation(m_projectId, m_path);
        struct stat info {};
        if (!real) {
            m_mediaRefusal = real.errorDescription();
        } else if (::stat(PathText::encodeName(*real).constData(), &info) != 0 ||
                   !S_ISREG(info.st_mode)) {
            m_mediaRefusal = unreadable;
        } else {
            const auto location = m_pm.workspaceFileURL(m_projectId, m_path);
            if (location)
                m_mediaUrl = QUrl::fromLocalFile(*location);
            else
                m_mediaRefusal = location.errorDescription();
        }
        return;
    }
    holdCopy(generation);
}

QCoro::Task<> FileEditorController::holdCopy(quint64 generation) {
    struct Copy {
        bool written = false;
        QSize pixels;
    };
    QPointer<FileEditorController> self(this);
    const QString path = m_path;
    const bool image = kind() == QStringLiteral("image");
    // Read once through the guard (a pipe, a device or a link out of the workspace is
    // refused), then shown and zoomed from the copy: the name may lead elsewhere meanwhile.
    WorkspaceResult<QByteArray> bytes =
        co_await m_pm.readFileBytesOffThread(m_projectId, path, previewLimit + 1);
    if (!self || generation != m_mediaGeneration) co_return;
    if (!bytes || bytes->size() > previewLimit) {
        m_mediaRefusal = bytes ? tooLarge(path) : bytes.errorDescription();
        m_snapshotBytes.clear();
        co_return emit mediaChanged();
    }
    // The same bytes keep the same copy, so that the preview keeps its page and zoom.
    if (!m_snapshots || !m_snapshots->isValid()) m_snapshots = std::make_unique<QTemporaryDir>();
    const bool same = m_snapshotCount > 0 && *bytes == m_snapshotBytes;
    if (!same) ++m_snapshotCount;
    const QString copy = m_snapshots->filePath(QString::number(m_snapshotCount));
    // The copy before the last goes: a preview still reading the last one keeps it.
    const QString old = !same && m_snapshotCount > 2
                            ? m_snapshots->filePath(QString::number(m_snapshotCount - 2))
                            : QString();
    QFuture<Copy> copying = QtConcurrent::run([bytes = *bytes, copy, old, same, image] {
        Copy made;
        if (!old.isEmpty()) QFile::remove(old);
        QFile file(copy);
        made.written = same || (file.open(QIODevice::WriteOnly) &&
                                file.write(bytes) == bytes.size() && file.flush());
        file.close();
        if (made.written && image) made.pixels = QImageReader(copy).size();
        return made;
    });
    Copy made = co_await copying;
    if (!self || generation != m_mediaGeneration) co_return;
    if (!m_snapshots->isValid() || !made.written) {
        m_mediaRefusal = WorkspaceError::notText(PathText::shown(path)).description();
        m_snapshotBytes.clear();
        co_return emit mediaChanged();
    }
    m_snapshotBytes = std::move(*bytes);
    m_mediaUrl = QUrl::fromLocalFile(copy);
    if (image)
        m_pixelSize = {qreal(std::max(1, made.pixels.width())),
                       qreal(std::max(1, made.pixels.height()))};
    emit mediaChanged();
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
    holdMedia();
    emit fileChanged();
    emit mediaChanged();
    load();
    const std::optional<Carried> carried = std::exchange(m_carried, std::nullopt);
    // The same text found under the new name takes back the edits made before the rename.
    if (carried && carried->path == path && m_loadError.isEmpty() && !m_readOnly &&
        m_originalContent == carried->original)
        setContent(carried->content);
}

void FileEditorController::moved(const QString& from, const QString& to) {
    if (from != m_path || !m_dirty) return;
    m_carried = Carried{to, m_content, m_originalContent};
}

void FileEditorController::load() {
    const quint64 generation = ++m_generation;
    m_readOnly = false;
    m_longLine = false;
    m_byteOrderMark = false;
    m_lines.setText({});
    if (m_path.isEmpty() || m_projectId.isEmpty() || isMedia()) return setState({}, {}, {});
    if (const auto refusal = nameRefusal()) return setState({}, {}, *refusal);
    // A file already known to be larger than the editor takes is read whole aside, through
    // the guard; any other is read here up to that size (and, if it grew, again aside).
    const auto real = m_pm.realFileLocation(m_projectId, m_path);
    struct stat info {};
    const bool large = real && ::stat(PathText::encodeName(*real).constData(), &info) == 0 &&
                       S_ISREG(info.st_mode) && info.st_size > largeBytes;
    const auto bytes = large ? WorkspaceResult<QByteArray>(QByteArray())
                             : m_pm.readFileBytes(m_projectId, m_path, largeBytes + 1);
    if (!bytes) return setState({}, {}, bytes.errorDescription());
    if (large || bytes->size() > largeBytes) {
        // Shown read-only at once, empty until its text is ready.
        m_readOnly = true;
        setState({}, {}, {});
        loadLarge(generation);
        return;
    }
    const auto text = Utf8File::decode(*bytes);
    if (!text)
        return setState({}, {}, WorkspaceError::notText(PathText::shown(m_path)).description());
    m_pm.noteFileSeen(m_projectId, m_path);
    m_byteOrderMark = bytes->startsWith(byteOrderMark);
    m_longLine = longestLine(*text, lineLimit) > lineLimit;
    m_readOnly = text->size() > editableLimit || m_longLine;
    m_lines.setText(m_readOnly ? *text : QString());
    setState(*text, *text, {});
}

QCoro::Task<> FileEditorController::loadLarge(quint64 generation) {
    struct Read {
        std::optional<QString> text;
        QList<qsizetype> lines;
        QList<qsizetype> rows;
        bool longLine = false;
    };
    QPointer<FileEditorController> self(this);
    const QString path = m_path;
    WorkspaceResult<QByteArray> bytes =
        co_await m_pm.readFileBytesOffThread(m_projectId, path, textLimit + 1);
    if (!self || generation != m_generation) co_return;
    if (!bytes) co_return setState({}, {}, bytes.errorDescription());
    if (bytes->size() > textLimit) co_return setState({}, {}, tooLarge(path));
    // Cut into rows as wide as the view is now; cut anew if it changes meanwhile.
    const int columns = m_lines.columns();
    QFuture<Read> reading = QtConcurrent::run([bytes = std::move(*bytes), columns] {
        Read read;
        read.text = Utf8File::decode(bytes);
        if (read.text) {
            read.lines = TextLinesModel::lineStarts(*read.text);
            // The longest line from where the lines start: no second pass over the text.
            const QString& text = *read.text;
            for (qsizetype i = 0; i < read.lines.size() && !read.longLine; ++i) {
                const qsizetype end = i + 1 < read.lines.size()
                                          ? read.lines[i + 1] - 1
                                          : text.size() - (text.endsWith(u'\n') ? 1 : 0);
                read.longLine = end - read.lines[i] > lineLimit;
            }
            read.rows = TextLinesModel::rowStarts(text, read.lines, columns);
        }
        return read;
    });
    Read read = co_await reading;
    if (!self || generation != m_generation) co_return;
    if (!read.text)
        co_return setState({}, {}, WorkspaceError::notText(PathText::shown(m_path)).description());
    m_pm.noteFileSeen(m_projectId, m_path);
    m_longLine = read.longLine;
    m_lines.setText(*read.text, std::move(read.lines), std::move(read.rows), columns);
    setState(*read.text, *read.text, {});
}

void FileEditorController::save() {
    // Nothing that was not read as text is ever written back.
    if (!canSave() || m_path.isEmpty() || isMedia()) return;
    const auto written = m_pm.writeFile(m_projectId, m_path,
                                        m_byteOrderMark ? QChar(0xFEFF) + m_content : m_content);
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
    return m_pixelSize;
}

void FileEditorController::setSavedFlash(bool shown) {
    if (m_savedFlash == shown) return;
    m_savedFlash = shown;
    emit savedFlashChanged();
}
