#include "panel/FileEditorController.h"

#include "core/PathText.h"
#include "core/TextCuts.h"
#include "core/Utf8File.h"
#include "models/MediaKind.h"
#include "panel/FileNodeRow.h"
#include "store/ProjectManager.h"

#include <QClipboard>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <malloc.h>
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

// What ends the line before a line of the text view. The text view knows only one line end:
// each of the file's is kept as a mark on the line after it (a number whose low three bits say
// which end, the others telling the lines apart), and the text saved holds the file's own.
enum Break : int {
    // A line the user made, ended as the file's first line.
    usual = 0,
    // Between two pieces of one line: nothing.
    piece = 1,
    lineFeed = 2,
    crlf = 3,
    carriageReturn = 4,
    // The text view's own block separators, which the file may hold.
    paragraph = 5,
    frameStart = 6,
    frameEnd = 7,
};
constexpr int breakBits = 7;
const int markProperty = QTextFormat::UserProperty + 1;

QString breakText(int kind) {
    switch (kind) {
    case piece:
        return {};
    case crlf:
        return QStringLiteral("\r\n");
    case carriageReturn:
        return QStringLiteral("\r");
    case paragraph:
        return QString(QChar::ParagraphSeparator);
    case frameStart:
        return QString(QChar(0xFDD0));
    case frameEnd:
        return QString(QChar(0xFDD1));
    default:
        return QStringLiteral("\n");
    }
}

int markOf(const QTextBlock& block) {
    return block.blockFormat().intProperty(markProperty);
}

// The text cut as the text view takes it: one line feed for each line end, and a line feed
// between pieces of `FileEditorController::pieceLength` characters of a longer line; and, for
// each line of the view after the first, what ended the line before it.
struct Pieces {
    QString text;
    QList<qint8> breaks;
};

// Where a piece that starts at `start` and would run past `start + pieceLength` ends: before
// the character cluster (a pair of halves, a letter and its marks, a sequence joined by
// zero-width joiners) that would cross the bound, so that no cluster is ever split between two
// lines of the view. A cluster longer than a piece is cut, but never between two halves.
qsizetype pieceEnd(QStringView text, qsizetype start) {
    const qsizetype bound = start + FileEditorController::pieceLength;
    // The bound's two neighbours, and the halves of the one after, say whether it is a cluster's
    // edge; the finder looks back from the piece's start, which is an edge.
    const QStringView around =
        text.mid(start, std::min(text.size() - start, FileEditorController::pieceLength + 2));
    unsigned char buffer[FileEditorController::pieceLength + 3];
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around.data(), around.size(), buffer,
                               sizeof buffer);
    finder.setPosition(int(FileEditorController::pieceLength));
    if (finder.isAtBoundary()) return bound;
    const qsizetype before = finder.toPreviousBoundary();
    if (before > 0) return start + before;
    return text.at(bound).isLowSurrogate() ? bound - 1 : bound;
}

// Calls `each(from, to, kind)` for each line of the text view: the text's characters from
// `from` to `to`, then what ends it (-1 for the last).
template <typename Each>
void cut(const QString& text, Each each) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        int kind = -1;
        qsizetype length = 1;
        if (c == u'\n')
            kind = lineFeed;
        else if (c == u'\r')
            kind = i + 1 < text.size() && text.at(i + 1) == u'\n' ? (length = 2, crlf)
                                                                  : carriageReturn;
        else if (c == QChar::ParagraphSeparator)
            kind = paragraph;
        else if (c.unicode() == 0xFDD0)
            kind = frameStart;
        else if (c.unicode() == 0xFDD1)
            kind = frameEnd;
        if (kind >= 0) {
            each(start, i, kind);
            i += length;
            start = i;
        } else if (i - start >= FileEditorController::pieceLength) {
            const qsizetype end = pieceEnd(text, start);
            each(start, end, int(piece));
            start = end;
        } else {
            ++i;
        }
    }
    each(start, text.size(), -1);
}

Pieces piecesOf(const QString& text) {
    Pieces pieces;
    pieces.text.reserve(text.size() + text.size() / FileEditorController::pieceLength + 1);
    cut(text, [&](qsizetype from, qsizetype to, int kind) {
        pieces.text.append(QStringView(text).mid(from, to - from));
        if (kind < 0) return;
        pieces.text.append(u'\n');
        pieces.breaks.append(qint8(kind));
    });
    return pieces;
}

// How many lines the text view would hold.
qsizetype pieceCount(const QString& text) {
    qsizetype count = 1;
    cut(text, [&](qsizetype, qsizetype, int kind) { count += kind >= 0; });
    return count;
}

int firstLineEnd(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n') return lineFeed;
        if (text.at(i) == u'\r')
            return i + 1 < text.size() && text.at(i + 1) == u'\n' ? crlf : carriageReturn;
    }
    return lineFeed;
}

QTextDocument* documentOf(QQuickTextDocument* document) {
    return document ? document->textDocument() : nullptr;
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
    if (m_tooLargeEdit)
        return QStringLiteral("Texte trop volumineux pour l'editeur : affiche en lecture seule, "
                              "sans enregistrer.");
    if (!m_cutNote.isEmpty()) return m_cutNote;
    return QStringLiteral("Fichier trop volumineux pour l'editeur : affiche en lecture seule.");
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
    emit dirtyChanged();
    if (couldSave != canSave()) emit canSaveChanged();
}

QString FileEditorController::editorText() const {
    if (m_readOnly) return {};
    return piecesOf(m_content).text;
}

void FileEditorController::showPieces(QQuickTextDocument* quickDocument) {
    QTextDocument* document = documentOf(quickDocument);
    if (!document || m_readOnly) return;
    if (m_watched != document) {
        if (m_watched) disconnect(m_watched, &QTextDocument::contentsChange, this, nullptr);
        m_watched = document;
        connect(document, &QTextDocument::contentsChange, this, &FileEditorController::noteChange);
    }
    if (QObject* view = quickDocument->parent(); view && m_clicked != view) {
        if (m_clicked) m_clicked->removeEventFilter(this);
        m_clicked = view;
        view->installEventFilter(this);
    }
    const Pieces pieces = piecesOf(m_content);
    if (document->blockCount() != pieces.breaks.size() + 1) return;
    m_marking = true;
    // Marked outside the undo history: an undo must not take the marks off.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    QTextBlock block = document->begin();
    for (qsizetype i = -1; block.isValid(); block = block.next(), ++i) {
        QTextBlockFormat format = block.blockFormat();
        format.setProperty(markProperty,
                           ((++m_marks) << 3) | (i < 0 ? int(usual) : int(pieces.breaks[i])));
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
    document->setUndoRedoEnabled(true);
    m_marking = false;
    m_changedFrom = m_changedTo = -1;
}

bool FileEditorController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_clicked || !m_watched) return false;
    const auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (!mouse || mouse->button() != Qt::LeftButton) return false;
    const QStyleHints* hints = QGuiApplication::styleHints();
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        // Timed as the text view times its own triple click.
        m_doubleClick.start();
        m_doubleClickPlace = mouse->scenePosition();
        break;
    case QEvent::MouseButtonPress:
        m_tripled = m_doubleClick.isValid() &&
                    m_doubleClick.elapsed() < hints->mouseDoubleClickInterval() &&
                    (mouse->scenePosition() - m_doubleClickPlace).manhattanLength() <
                        hints->startDragDistance();
        break;
    case QEvent::MouseButtonRelease:
        // The text view selected the piece on the press, with the break after it.
        if (std::exchange(m_tripled, false)) {
            const int start = watched->property("selectionStart").toInt();
            const int last = m_watched->characterCount() - 1;
            const int from = lineEdge(m_watched, start, false);
            const int to = std::min(lineEdge(m_watched, start, true) + 1, last);
            QMetaObject::invokeMethod(watched, "select", Q_ARG(int, from), Q_ARG(int, to));
            m_doubleClick.invalidate();
        }
        break;
    default:
        break;
    }
    return false;
}

void FileEditorController::noteChange(int position, int removed, int added) {
    const int end = position + added;
    if (m_changedFrom < 0) {
        m_changedFrom = position;
        m_changedTo = end;
        return;
    }
    // What changed before moves with this change; a wider span than needed is harmless.
    m_changedFrom = std::min(m_changedFrom, position);
    m_changedTo = std::max(m_changedTo + added - removed, end);
}

void FileEditorController::observeViewport(QQuickTextDocument* quickDocument) {
    // The text view draws again, at each key, only the lines in sight of a text it was given
    // large, but every line of one that grew large by edits (a paste): it is told to look at
    // what is in sight as soon as the text is that large, however it came.
    auto* view = qobject_cast<QQuickItem*>(quickDocument->parent());
    QTextDocument* document = documentOf(quickDocument);
    if (view && document && document->characterCount() > largeInView &&
        !view->flags().testFlag(QQuickItem::ItemObservesViewport))
        view->setFlag(QQuickItem::ItemObservesViewport);
}

void FileEditorController::setPasteRefusal(const QString& refusal) {
    if (refusal == m_pasteRefusal) return;
    m_pasteRefusal = refusal;
    emit pasteRefusalChanged();
}

void FileEditorController::edited(QQuickTextDocument* quickDocument) {
    QTextDocument* document = documentOf(quickDocument);
    if (!document || m_readOnly || m_marking || m_replaying) return;
    observeViewport(quickDocument);
    // Only the lines around the change are looked at: a key in a text of many lines would
    // otherwise walk them all.
    const int last = document->characterCount() - 1;
    int from = 0;
    int to = last;
    if (m_watched == document && m_changedFrom >= 0) {
        from = std::clamp(m_changedFrom, 0, last);
        to = std::clamp(m_changedTo, from, last);
    }
    m_changedFrom = m_changedTo = -1;
    // A line the user split (a line end typed) leaves two lines with one mark: the second gets
    // a mark of its own, for a line end of the file's kind, in the same step of the undo
    // history as the split. Two lines with one mark share one format.
    QList<int> split;
    int previous = -1;
    QTextBlock block = document->findBlock(from);
    if (block.previous().isValid()) block = block.previous();
    const int lastBlock = document->findBlock(to).blockNumber() + 1;
    for (; block.isValid() && block.blockNumber() <= lastBlock; block = block.next()) {
        const int format = block.blockFormatIndex();
        if (format == previous && markOf(block) != 0) split.append(block.position());
        previous = format;
    }
    m_marking = true;
    QTextCursor cursor(document);
    bool editing = false;
    const auto edit = [&] {
        if (!std::exchange(editing, true)) cursor.joinPreviousEditBlock();
    };
    for (int position : split) {
        edit();
        cursor.setPosition(position);
        QTextBlockFormat format = cursor.blockFormat();
        format.setProperty(markProperty, ((++m_marks) << 3) | usual);
        cursor.setBlockFormat(format);
    }
    mendPieces(document, cursor, edit, from, to);
    if (editing) cursor.endEditBlock();
    m_marking = false;
    m_changedFrom = m_changedTo = -1;
    const qsizetype before = m_content.size();
    const QString text = joined(document, 0, document->characterCount());
    if (text != m_content) setPasteRefusal({});
    setContent(text);
    // Text dropped past what the text view takes: shown read-only as a file that large is,
    // saying so; the view lets its text go once out of its own change. Typing at the bound
    // goes on. (A paste is measured before the view takes it.)
    const bool pasted = m_content.size() - before > pieceLength;
    if (pasted && (m_content.size() > editableLimit || document->blockCount() > pieceLimit)) {
        m_readOnly = true;
        m_tooLargeEdit = true;
        m_lines.setText(m_content);
        QTimer::singleShot(0, this, [this] { emit contentChanged(); });
        emit contentChanged();
        emit canSaveChanged();
    }
}

int FileEditorController::paste(QQuickTextDocument* quickDocument, int from, int to,
                                bool selection) {
    QTextDocument* document = documentOf(quickDocument);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!document || m_readOnly || !m_loadError.isEmpty() || !clipboard) return -1;
    const QString text = clipboard->text(selection ? QClipboard::Selection : QClipboard::Clipboard);
    if (text.isEmpty()) return -1;
    const int last = document->characterCount() - 1;
    if (from > to) std::swap(from, to);
    from = std::clamp(from, 0, last);
    to = std::clamp(to, 0, last);
    // Measured before the text view takes any of it: the characters the text would hold, then
    // the lines the view would.
    const qsizetype characters = m_content.size() - joined(document, from, to).size() + text.size();
    const qsizetype rows = characters > editableLimit
                               ? 0
                               : document->blockCount() -
                                     (document->findBlock(to).blockNumber() -
                                      document->findBlock(from).blockNumber()) +
                                     pieceCount(text) - 1;
    if (characters > editableLimit || rows > pieceLimit) {
        // Named as the whole text would be after the paste, which the bound is on.
        TextIntake::Size after;
        after.characters = characters;
        after.lines = TextIntake::measure(m_content).lines -
                      (TextIntake::measure(joined(document, from, to)).lines - 1) +
                      (TextIntake::measure(text).lines - 1);
        setPasteRefusal(TextIntake::refusal(TextIntake::Way::Paste, after, editableLimit,
                                            pieceLimit, QStringLiteral("l'editeur")));
        return -1;
    }
    setPasteRefusal({});
    const Pieces pieces = piecesOf(text);
    m_marking = true;
    QTextCursor cursor(document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const int first = cursor.blockNumber();
    cursor.insertText(pieces.text);
    const QTextCursor after = cursor;
    // Each line made by the paste ends the line before it as the clipboard's text did.
    QTextBlock block = document->findBlockByNumber(first + 1);
    for (const qint8 kind : pieces.breaks) {
        if (!block.isValid()) break;
        QTextBlockFormat format = block.blockFormat();
        format.setProperty(markProperty, ((++m_marks) << 3) | kind);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
        block = block.next();
    }
    mendPieces(
        document, cursor, [] {}, from, after.position());
    cursor.endEditBlock();
    m_marking = false;
    m_changedFrom = m_changedTo = -1;
    observeViewport(quickDocument);
    setContent(joined(document, 0, document->characterCount()));
    return after.position();
}

bool FileEditorController::whole(QTextDocument* document) {
    int previous = -1;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.length() - 1 > pieceLength) return false;
        const int format = block.blockFormatIndex();
        if (format == previous && markOf(block) != 0) return false;
        previous = format;
        const QTextBlock next = block.next();
        if (next.isValid() && (markOf(next) & breakBits) == piece &&
            (block.length() == 1 || next.length() == 1))
            return false;
    }
    return true;
}

void FileEditorController::undo(QQuickTextDocument* quickDocument, bool redo) {
    QTextDocument* document = documentOf(quickDocument);
    QObject* view = quickDocument ? quickDocument->parent() : nullptr;
    if (!document || !view || m_readOnly) return;
    // The history holds a key and the mend that followed it as two steps: the view's lines are
    // as the person left them only once both are taken back, or made again. A mend here would
    // be a new step, and would clear what is left to redo.
    m_replaying = true;
    do {
        if (redo ? !document->isRedoAvailable() : !document->isUndoAvailable()) break;
        QMetaObject::invokeMethod(view, redo ? "redo" : "undo");
    } while (!whole(document));
    m_replaying = false;
    m_changedFrom = m_changedTo = -1;
    const QString text = joined(document, 0, document->characterCount());
    if (text != m_content) setPasteRefusal({});
    setContent(text);
}

void FileEditorController::mendPieces(QTextDocument* document, QTextCursor& cursor,
                                      const std::function<void()>& edit, int from, int to) {
    const int last = document->characterCount() - 1;
    // Follows the mend's own changes.
    QTextCursor stop(document);
    stop.setPosition(std::clamp(to, 0, last));
    QTextBlock block = document->findBlock(std::clamp(from, 0, last));
    if (block.previous().isValid()) block = block.previous();
    while (block.isValid() && block.blockNumber() <= stop.blockNumber() + 1) {
        const QTextBlock next = block.next();
        // An empty piece, or an empty line before a piece (a line end typed at a piece's
        // edge), shows a line the file does not have: the two are one line of the view, with
        // the first one's line end.
        if (next.isValid() && (markOf(next) & breakBits) == piece &&
            (block.length() == 1 || next.length() == 1)) {
            edit();
            const QTextBlockFormat format = block.blockFormat();
            cursor.setPosition(next.position() - 1);
            cursor.deleteChar();
            cursor.setBlockFormat(format);
            block = cursor.block();
            continue;
        }
        // A line made longer than a piece (a paste, a join) is cut as a file's line is.
        if (block.length() - 1 > pieceLength) {
            edit();
            const QString text = block.text();
            QList<qsizetype> ends;
            for (qsizetype start = 0; text.size() - start > pieceLength;)
                ends.append(start = pieceEnd(text, start));
            const int position = block.position();
            QTextBlockFormat format = block.blockFormat();
            for (auto end = ends.crbegin(); end != ends.crend(); ++end) {
                format.setProperty(markProperty, ((++m_marks) << 3) | piece);
                cursor.setPosition(position + int(*end));
                cursor.insertBlock(format);
            }
            block = document->findBlock(position + int(ends.last() + ends.size()));
            continue;
        }
        block = next;
    }
}

QString FileEditorController::joined(QTextDocument* document, int from, int to) const {
    if (from > to) std::swap(from, to);
    // The whole text at once, cut at each line's place: a copy of each line costs more.
    const QString raw = document->toRawText();
    from = std::clamp(from, 0, int(raw.size()));
    to = std::clamp(to, 0, int(raw.size()));
    QString text;
    text.reserve(to - from + 64);
    QTextBlock block = document->findBlock(from);
    for (int start = block.position(); block.isValid();
         start += block.length(), block = block.next()) {
        if (start > to) break;
        // The line end before this line lies just before its start.
        if (start > 0 && start - 1 >= from && start - 1 < to) {
            const int kind = markOf(block) & breakBits;
            text += breakText(kind == usual ? m_lineEnd : kind);
        }
        const int begin = std::max(from, start);
        const int end = std::min(to, start + block.length() - 1);
        if (end > begin) text += QStringView(raw).mid(begin, end - begin);
    }
    return text;
}

bool FileEditorController::removeAcross(QQuickTextDocument* document, int position, bool forward) {
    QTextDocument* text = documentOf(document);
    if (!text || m_readOnly) return false;
    const auto isPiece = [](const QTextBlock& block) {
        return block.isValid() && (markOf(block) & breakBits) == piece;
    };
    // The key's own work at the piece's edge, as if no break were there.
    const auto remove = [&](int at) {
        QTextCursor cursor(text);
        cursor.setPosition(at);
        forward ? cursor.deleteChar() : cursor.deletePreviousChar();
        return true;
    };
    const QTextBlock block = text->findBlock(position);
    if (!block.isValid()) return false;
    // Empty pieces, which a mend takes away, are passed over.
    if (forward) {
        if (position != block.position() + block.length() - 1) return false;
        for (QTextBlock next = block.next(); isPiece(next); next = next.next())
            if (next.length() > 1) return remove(next.position());
        return false;
    }
    if (position != block.position() || position == 0) return false;
    for (QTextBlock at = block; isPiece(at) && at.previous().isValid(); at = at.previous()) {
        const QTextBlock before = at.previous();
        if (before.length() > 1) return remove(before.position() + before.length() - 1);
    }
    return false;
}

int FileEditorController::lineEdge(QQuickTextDocument* document, int position, bool end) const {
    QTextDocument* text = documentOf(document);
    return text ? lineEdge(text, position, end) : position;
}

int FileEditorController::lineEdge(QTextDocument* text, int position, bool end) {
    QTextBlock block = text->findBlock(position);
    if (!block.isValid()) return position;
    if (end) {
        for (QTextBlock next = block.next(); next.isValid() && (markOf(next) & breakBits) == piece;
             next = next.next())
            block = next;
        return block.position() + block.length() - 1;
    }
    while ((markOf(block) & breakBits) == piece && block.previous().isValid())
        block = block.previous();
    return block.position();
}

QString FileEditorController::textBetween(QQuickTextDocument* document, int from, int to) const {
    QTextDocument* text = documentOf(document);
    return text ? joined(text, from, to) : QString();
}

void FileEditorController::copyText(QQuickTextDocument* document, int from, int to) const {
    const QString text = textBetween(document, from, to);
    if (text.isEmpty()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

void FileEditorController::selectionChanged(QQuickTextDocument* document, int from, int to) {
    QTextDocument* text = documentOf(document);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!text || from == to || !clipboard || !clipboard->supportsSelection()) {
        m_selection = {};
        return;
    }
    m_selection = {text, std::min(from, to), std::max(from, to)};
    connect(clipboard, &QClipboard::selectionChanged, this, &FileEditorController::holdSelection,
            Qt::UniqueConnection);
}

void FileEditorController::holdSelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!m_selection.document || m_readOnly || !clipboard->ownsSelection()) return;
    const QString held = clipboard->text(QClipboard::Selection);
    const QString wanted = joined(m_selection.document, m_selection.from, m_selection.to);
    if (held == wanted) return;
    // Only the text view's own copy is replaced, not what another field of the window put.
    QTextCursor cursor(m_selection.document);
    cursor.setPosition(std::min(m_selection.from, m_selection.document->characterCount() - 1));
    cursor.setPosition(std::min(m_selection.to, m_selection.document->characterCount() - 1),
                       QTextCursor::KeepAnchor);
    if (held != cursor.selection().toPlainText()) return;
    clipboard->setText(wanted, QClipboard::Selection);
}

void FileEditorController::releaseMemory() {
    // The text view's lines and drawing of a large text are freed on the next frames; their
    // memory goes back to the system once they are.
    QTimer::singleShot(1500, [] { malloc_trim(0); });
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
    emit dirtyChanged();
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
    // A text of some size leaves the text view's lines and drawings behind it, many times its
    // own size.
    if (std::max({m_content.size(), m_originalContent.size(), qsizetype(m_lines.length())}) >
        64 * 1024)
        releaseMemory();
    m_readOnly = false;
    m_tooLargeEdit = false;
    m_cutNote.clear();
    m_selection = {};
    setPasteRefusal({});
    m_lineEnd = lineFeed;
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
    m_lineEnd = firstLineEnd(*text);
    m_readOnly = text->size() > editableLimit || pieceCount(*text) > pieceLimit;
    m_lines.setText(m_readOnly ? *text : QString());
    setState(*text, *text, {});
}

QCoro::Task<> FileEditorController::loadLarge(quint64 generation) {
    struct Read {
        bool text = false;
        QString shown;
        // The whole text's length, of which `shown` is the head.
        qsizetype length = 0;
        TextRows rows;
    };
    QPointer<FileEditorController> self(this);
    const QString path = m_path;
    WorkspaceResult<QByteArray> bytes =
        co_await m_pm.readFileBytesOffThread(m_projectId, path, textLimit + 1);
    if (!self || generation != m_generation) co_return;
    if (!bytes) co_return setState({}, {}, bytes.errorDescription());
    if (bytes->size() > textLimit) co_return setState({}, {}, tooLarge(path));
    // Decoded and cut into rows as wide as the view is now, once, aside (cut anew if the width
    // changes meanwhile); handed over whole, not copied. The bytes are moved out of the result:
    // held here as well, they would stay for the whole decoding and be copied to be cut.
    const int columns = m_lines.columns();
    QFuture<std::shared_ptr<Read>> reading = QtConcurrent::run([bytes = std::move(bytes).take(),
                                                                columns]() mutable {
        auto read = std::make_shared<Read>();
        read->text = QByteArrayView(bytes).isValidUtf8();
        if (!read->text) return read;
        // One unit of text for each sequence, two for one of four bytes.
        for (const char c : std::as_const(bytes)) {
            const auto byte = static_cast<unsigned char>(c);
            read->length += ((byte & 0xC0) != 0x80) + (byte >= 0xF0);
        }
        qsizetype head = std::min(bytes.size(), shownLimit);
        while (head < bytes.size() && (static_cast<unsigned char>(bytes.at(head)) & 0xC0) == 0x80)
            --head;
        // Cut in place, and the bytes past the head given back before its text is made.
        bytes.truncate(head);
        bytes.squeeze();
        read->shown = Utf8File::decode(bytes).value_or(QString());
        bytes = {};
        read->rows = TextRows(read->shown, columns);
        return read;
    });
    const std::shared_ptr<Read> read = co_await reading;
    if (!self || generation != m_generation) co_return;
    if (!read->text)
        co_return setState({}, {}, WorkspaceError::notText(PathText::shown(m_path)).description());
    m_pm.noteFileSeen(m_projectId, m_path);
    if (read->shown.size() < read->length)
        m_cutNote = TextCuts::cutNote(read->shown.size(), read->length,
                                      QStringLiteral("Ouvre le fichier dans une autre "
                                                     "application pour le lire en entier."));
    m_lines.setText(read->shown, std::move(read->rows));
    setState(read->shown, read->shown, {});
}

void FileEditorController::save() {
    // Nothing that was not read as text is ever written back.
    if (!canSave() || m_path.isEmpty() || isMedia()) return;
    const auto written = m_pm.writeFile(m_projectId, m_path,
                                        m_byteOrderMark ? QChar(0xFEFF) + m_content : m_content);
    if (!written) return setState(m_content, m_originalContent, written.errorDescription());
    // The view already holds the text saved: it keeps it, with its undo history.
    const bool couldSave = canSave();
    m_originalContent = m_content;
    m_originalComposed.reset();
    updateDirty();
    emit dirtyChanged();
    if (couldSave != canSave()) emit canSaveChanged();
    setSavedFlash(true);
    // Each save hides the confirmation 1.6 s later, an earlier one included.
    QTimer::singleShot(savedFlashMs, this, [this] { setSavedFlash(false); });
}

void FileEditorController::revert() {
    // Back from an edit too large for the text view: the last text read or saved, editable.
    if (std::exchange(m_tooLargeEdit, false)) {
        m_readOnly = false;
        m_lines.setText({});
        return setState(m_originalContent, m_originalContent, {});
    }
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
