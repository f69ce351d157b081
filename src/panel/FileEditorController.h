#pragma once

#include "panel/TextLinesModel.h"
#include "ui/controls/TextIntake.h"

#include <QByteArray>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QSizeF>
#include <QString>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class ProjectManager;

/// The file open in the middle pane: a text file's content with save and revert, or, for a
/// picture, video, audio or PDF file, what the media preview needs. Reads and writes through
/// the project store's guarded workspace files; a file it could not read as UTF-8 text is shown
/// as an error and never written back. Owned by the workspace panel's controller; the root view
/// tells it which file is open and closes it on `closeRequested`.
class FileEditorController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workspace panel")
    Q_PROPERTY(QString path READ path NOTIFY fileChanged)
    // The path on one line, as the tree shows names.
    Q_PROPERTY(QString shownPath READ shownPath NOTIFY fileChanged)
    // texte, image, video, audio, pdf or inconnu
    Q_PROPERTY(QString kind READ kind NOTIFY fileChanged)
    Q_PROPERTY(bool isMedia READ isMedia NOTIFY fileChanged)
    Q_PROPERTY(bool isTimed READ isTimed NOTIFY fileChanged)
    // Empty, with no refusal, while a picture or PDF is read and copied aside.
    Q_PROPERTY(QUrl fileUrl READ fileUrl NOTIFY mediaChanged)
    // Why a media file is not shown: the store's refusal of its path (a link out of the
    // workspace...), empty when the preview may read it.
    Q_PROPERTY(QString mediaRefusal READ mediaRefusal NOTIFY mediaChanged)
    // The open picture's size in pixels, read again for each file.
    Q_PROPERTY(QSizeF pixelSize READ imagePixelSize NOTIFY mediaChanged)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(bool isDirty READ isDirty NOTIFY dirtyChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    Q_PROPERTY(bool savedFlash READ savedFlash NOTIFY savedFlashChanged)
    // The text as the editor's text view holds it: every line end one line feed, and a line
    // longer than `pieceLength` cut into pieces of that length, each a line of the view.
    Q_PROPERTY(QString editorText READ editorText NOTIFY contentChanged)
    // A text too large for the window's text view: shown by pieces, never edited, with a
    // notice that says so.
    Q_PROPERTY(bool readOnly READ readOnly NOTIFY contentChanged)
    Q_PROPERTY(QString readOnlyNotice READ readOnlyNotice NOTIFY contentChanged)
    Q_PROPERTY(TextLinesModel* lines READ lines CONSTANT)
    // Why the last paste was refused and how large it was; empty once the text changes again.
    Q_PROPERTY(QString pasteRefusal READ pasteRefusal NOTIFY pasteRefusalChanged)

public:
    static constexpr int savedFlashMs = 1600;
    // Past this many characters the window's text view takes longer than a frame (16 ms) to
    // take a typed key on a loaded machine (see FileEditorBench): the text is shown read-only.
    static constexpr qsizetype editableLimit = TextIntake::characterBound;
    // The text view lays out and draws each of its lines whole once any of it is in sight, at
    // several hundred bytes a character when drawn by the graphics card, and lays a line out
    // again whole at each key: a longer line is handed to it as pieces of this length, joined
    // again in the text that is saved.
    static constexpr qsizetype pieceLength = TextIntake::pieceLength;
    // The text view works through all its lines at each key: past this many lines (pieces
    // included) a key takes longer than a frame on a loaded machine, and the text is shown
    // read-only (see FileEditorBench). Below it they hold some 1 KB each when drawn by the
    // graphics card.
    static constexpr qsizetype pieceLimit = TextIntake::lineBound;
    // Past this many characters the text view draws only the lines in sight, as it does for a
    // text that large handed to it whole.
    static constexpr qsizetype largeInView = 10000;
    // The largest picture or PDF the preview reads, and the largest text shown read-only: past
    // them the file is refused, not read into memory whole.
    static constexpr qint64 previewLimit = 128LL * 1024 * 1024;
    static constexpr qint64 textLimit = 64LL * 1024 * 1024;
    // A text shown read-only shows at most this many characters, then says where it was cut:
    // with its rows (two bytes each, one for each line however short) the view holds about
    // four bytes a character, some three times the file's size at most (see FileEditorBench).
    static constexpr qsizetype shownLimit = 24LL * 1024 * 1024;
    // Past this many bytes the text has more characters than the editor takes (three bytes of
    // UTF-8 at most to a character): it is decoded off the window's thread.
    static constexpr qint64 largeBytes = 3 * editableLimit;

    explicit FileEditorController(ProjectManager& pm, QObject* parent = nullptr);

    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] QString shownPath() const;
    [[nodiscard]] QString kind() const;
    [[nodiscard]] bool isMedia() const;
    [[nodiscard]] bool isTimed() const;
    // The file's place in the workspace; empty when the store refuses the path, so that nothing
    // outside the workspace is ever shown.
    [[nodiscard]] QUrl fileUrl() const;
    [[nodiscard]] QString mediaRefusal() const;
    [[nodiscard]] QString content() const { return m_content; }
    void setContent(const QString& content);
    [[nodiscard]] QString editorText() const;
    // Marks the text view's lines with what ends the line before each (a line end of the
    // file's, or none between two pieces of one line), once it holds `editorText`.
    Q_INVOKABLE void showPieces(QQuickTextDocument* document);
    // The text view's text changed: `content` becomes its lines joined again.
    Q_INVOKABLE void edited(QQuickTextDocument* document);
    // Takes away the character (with its marks, its other half, its joined sequence) on the
    // far side of the piece break at `position`, as Backspace (or Delete, `forward`) does
    // inside a piece; false, and nothing done, when no piece break is there.
    Q_INVOKABLE bool removeAcross(QQuickTextDocument* document, int position, bool forward);
    // Where the line that holds `position` starts, or ends, over all its pieces.
    Q_INVOKABLE int lineEdge(QQuickTextDocument* document, int position, bool end) const;
    static int lineEdge(QTextDocument* document, int position, bool end);
    // The text between two places of the view as the file holds it, for the clipboard.
    Q_INVOKABLE QString textBetween(QQuickTextDocument* document, int from, int to) const;
    Q_INVOKABLE void copyText(QQuickTextDocument* document, int from, int to) const;
    // The text view's selection changed: the window's selection that a middle click pastes
    // (and other programs read) holds it as the file does, not as the view shows it.
    Q_INVOKABLE void selectionChanged(QQuickTextDocument* document, int from, int to);
    // Puts the clipboard's text (the window's selection, for `selection`) in place of the view's
    // text from `from` to `to`: measured first, as the text view would take minutes to lay out a
    // text past its bounds, and refused then, with `pasteRefusal` saying why, the text left as
    // it was; else inserted as pieces, each line end as the clipboard holds it, in one step of
    // the undo history. The place after the pasted text, or -1 when nothing was pasted.
    Q_INVOKABLE int paste(QQuickTextDocument* document, int from, int to, bool selection);
    // Takes back (or, `redo`, makes again) the person's last step: a key and the cut of its line
    // into pieces that it caused are undone and redone together.
    Q_INVOKABLE void undo(QQuickTextDocument* document, bool redo);
    [[nodiscard]] bool isDirty() const { return m_dirty; }
    [[nodiscard]] QString loadError() const { return m_loadError; }
    [[nodiscard]] bool canSave() const { return m_dirty && m_loadError.isEmpty() && !m_readOnly; }
    [[nodiscard]] bool readOnly() const { return m_readOnly; }
    [[nodiscard]] QString readOnlyNotice() const;
    [[nodiscard]] TextLinesModel* lines() { return &m_lines; }
    [[nodiscard]] bool savedFlash() const { return m_savedFlash; }
    [[nodiscard]] QString pasteRefusal() const { return m_pasteRefusal; }

    // The file the editor shows; an empty path closes it. Any other file, or the same one
    // shown anew, is read again and unsaved edits are dropped.
    void open(const QString& projectId, const QString& path);
    Q_INVOKABLE void load();
    Q_INVOKABLE void save();
    Q_INVOKABLE void revert();
    Q_INVOKABLE void describe();
    Q_INVOKABLE void timeline();
    Q_INVOKABLE void close();
    // The open file was renamed from `from` to `to`: its unsaved text goes with it when the
    // editor opens `to` next and finds the same file there.
    void moved(const QString& from, const QString& to);
    // A picture's size in pixels, each side at least 1; (1, 1) when it cannot be read.
    Q_INVOKABLE QSizeF imagePixelSize() const;

protected:
    // A triple click on a line shown as pieces selects the whole line, not its piece.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void fileChanged();
    void mediaChanged();
    void contentChanged();
    // Also sent alone by a save, which leaves the text view's text (and its undo history) as
    // it is.
    void dirtyChanged();
    void pasteRefusalChanged();
    void loadErrorChanged();
    void canSaveChanged();
    void savedFlashChanged();
    void askRequested(const QString& text);
    void closeRequested();

private:
    void setState(const QString& content, const QString& original, const QString& error);
    void setSavedFlash(bool shown);
    // Worked out once a change: the views ask for it several times a key.
    void updateDirty();
    // The refusal of a name that the editor cannot hand on: control characters, which the
    // store refuses in any path.
    [[nodiscard]] std::optional<QString> nameRefusal() const;
    // The text of the view's lines from `from` to `to`, with the line ends they stand for.
    [[nodiscard]] QString joined(QTextDocument* document, int from, int to) const;
    // The view's lines made whole again after an edit, in the same step of the undo history:
    // no piece is empty, and a line longer than a piece (a paste) is cut into pieces.
    // Only the lines around the view's places `from` to `to` are looked at.
    void mendPieces(QTextDocument* document, QTextCursor& cursor, const std::function<void()>& edit,
                    int from, int to);
    // Where the text view's text changed since the last look, from its document.
    void noteChange(int position, int removed, int added);
    // The view's lines as a mend leaves them: no empty piece, none too long, each line marked.
    [[nodiscard]] static bool whole(QTextDocument* document);
    // A text of some size makes the text view draw only what is in sight.
    void observeViewport(QQuickTextDocument* document);
    void setPasteRefusal(const QString& refusal);
    // Puts the view's selection, as the file holds it, in the window's selection once the text
    // view put its own there.
    void holdSelection();
    // Gives the memory of a large text that was dropped back to the system.
    static void releaseMemory();
    // Reads the open media file for the preview, through the workspace guard and once: a
    // picture or PDF into a private copy that the preview reads as often as it likes (read and
    // written off the window's thread), a video or audio file (too large to copy) checked to be
    // a regular file in the workspace.
    void holdMedia();
    QCoro::Task<> holdCopy(quint64 generation);
    // Reads, decodes and cuts a text too large to edit off the window's thread, then shows
    // it read-only, unless another file was opened meanwhile.
    QCoro::Task<> loadLarge(quint64 generation);

    ProjectManager& m_pm;
    QString m_projectId;
    QString m_path;
    QString m_content;
    QString m_originalContent;
    // The last loaded or saved text in composed form, made when a change first needs it.
    mutable std::optional<QString> m_originalComposed;
    bool m_dirty = false;
    bool m_readOnly = false;
    // What ends a line the user makes: the file's first line end (a line feed in a file
    // without any).
    int m_lineEnd = 0;
    // Counts the view's lines marked so far, so that each has its own mark and a line the
    // user splits is known by the mark its two halves share.
    int m_marks = 0;
    bool m_marking = false;
    // An undo or redo is under way: its steps are taken as they were, never mended.
    bool m_replaying = false;
    // The view's places that changed since the last look, -1 when nothing did.
    int m_changedFrom = -1;
    int m_changedTo = -1;
    QPointer<QTextDocument> m_watched;
    QPointer<QObject> m_clicked;
    // The last double click on the text view, and whether the press after it made a triple.
    QElapsedTimer m_doubleClick;
    QPointF m_doubleClickPlace;
    bool m_tripled = false;
    QString m_pasteRefusal;
    // Counts the loads, so that a large text decoded late is dropped when another one came.
    quint64 m_generation = 0;
    // The same for the copies of pictures and PDFs.
    quint64 m_mediaGeneration = 0;
    // The file began with a byte-order mark, which the text does not hold: it is written back.
    bool m_byteOrderMark = false;
    struct Carried {
        QString path;
        QString content;
        QString original;
    };
    std::optional<Carried> m_carried;
    QUrl m_mediaUrl;
    QString m_mediaRefusal;
    QSizeF m_pixelSize{1, 1};
    QByteArray m_snapshotBytes;
    std::unique_ptr<QTemporaryDir> m_snapshots;
    int m_snapshotCount = 0;
    struct Selection {
        QPointer<QTextDocument> document;
        int from = 0;
        int to = 0;
    };
    Selection m_selection;
    TextLinesModel m_lines;
    QString m_loadError;
    // An edit made the text too large for the text view: it is shown read-only, unsaved.
    bool m_tooLargeEdit = false;
    // Where a text shown read-only was cut, when it was.
    QString m_cutNote;
    bool m_savedFlash = false;
};
