/*
 * Filters the application's events and stops a paste, drop or typed text that would take an
 * editable field past its bound. The event filter finds the field and the incoming text, judge
 * works out what the field would hold and compares it with the bound, and refusal words the
 * answer. A refused event never reaches the field; say then shows the sentence in an alert kept
 * for each window. What is not refused goes on to the field untouched.
 */
#include "ui/controls/TextIntake.h"

#include "core/TextCuts.h"
#include "ui/controls/TypedText.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTemplates2/private/qquickoverlay_p.h>

namespace {

bool isLineEnd(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// The field `watched` is, when it is an editable text field that leaves its pastes to us.
QQuickItem* editableField(QObject* watched) {
    // This check makes the static_cast below valid; the field classes themselves are matched by
    // name, as their headers are private to Qt.
    if (!watched->isQuickItemType()) return nullptr;
    if (!watched->inherits("QQuickTextEdit") && !watched->inherits("QQuickTextInput"))
        return nullptr;
    auto* field = static_cast<QQuickItem*>(watched);
    if (field->property("readOnly").toBool() || !field->isEnabled()) return nullptr;
    return field;
}

} // namespace

// Counts in one pass, without splitting the text. Characters include the line ends, so "ab\r\ncd"
// gives 6 characters, 2 lines and 2 rows. An empty text is one line and one row.
TextIntake::Size TextIntake::measure(QStringView text) {
    Size size;
    size.characters = text.size();
    // Starts at 0, unlike lines, because endLine adds the rows of each line, the last one
    // included.
    size.rows = 0;
    qsizetype length = 0;
    const auto endLine = [&] {
        // Rounds up to whole pieces: a line of 450 characters takes 3 rows, one of 200 takes 1. An
        // empty line still takes a row.
        size.rows += std::max<qsizetype>(1, (length + pieceLength - 1) / pieceLength);
        length = 0;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isLineEnd(c)) {
            ++length;
            continue;
        }
        // A carriage return and the line feed after it end one line.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
        ++size.lines;
        endLine();
    }
    // The last line has no line end to close it, so its rows are added here.
    endLine();
    return size;
}

// Without `lines` both the size and the bound are worded in characters alone. The sentence is
// filled by one arg call with all five strings, so a percent sign inside one of them is not taken
// for a placeholder.
QString TextIntake::refusal(Way way, const Size& after, qsizetype characters,
                            std::optional<qsizetype> lines, const QString& where) {
    const QString what = way == Way::Paste  ? QStringLiteral("Collage refuse")
                         : way == Way::Drop ? QStringLiteral("Depot refuse")
                                            : QStringLiteral("Saisie refusee");
    const QString nothing = way == Way::Paste  ? QStringLiteral("Rien n'est colle")
                            : way == Way::Drop ? QStringLiteral("Rien n'est depose")
                                               : QStringLiteral("Rien n'est saisi");
    const QString size =
        lines ? QStringLiteral("%1 caracteres sur %2 lignes")
                    .arg(TextCuts::number(after.characters), TextCuts::number(after.lines))
              : QStringLiteral("%1 caracteres").arg(TextCuts::number(after.characters));
    const QString bound =
        lines ? QStringLiteral("%1 caracteres et %2 lignes au plus")
                    .arg(TextCuts::number(characters), TextCuts::number(*lines))
              : QStringLiteral("%1 caracteres au plus").arg(TextCuts::number(characters));
    return QStringLiteral("%1 : le texte ferait %2, trop pour %3 (%4). %5, ton texte reste tel "
                          "quel.")
        .arg(what, size, where, bound, nothing);
}

// Works on the field as it would be after the change, so the selected text is taken off first. An
// empty `incoming` is never refused, which is how the filter lets ordinary keys and clicks
// through.
std::optional<QString> TextIntake::judge(QQuickItem* field, const QString& incoming, Way way) {
    if (!field || incoming.isEmpty()) return std::nullopt;
    const int start = field->property("selectionStart").toInt();
    const int end = field->property("selectionEnd").toInt();
    if (field->inherits("QQuickTextInput")) {
        // A mask holds the text to its own places: a key writes over one, nothing is cut.
        if (!field->property("inputMask").toString().isEmpty()) return std::nullopt;
        // One line: Qt keeps the head of what passes its largest length and drops the rest.
        const qsizetype bound = field->property("maximumLength").toInt();
        Size after;
        // With 10 characters held, 3 of them selected and 5 coming in, the field would hold 12.
        // The abs makes the order of the two selection ends irrelevant.
        after.characters =
            field->property("length").toInt() - std::abs(end - start) + incoming.size();
        if (after.characters <= bound) return std::nullopt;
        return refusal(way, after, bound, std::nullopt, QStringLiteral("ce champ d'une ligne"));
    }
    const QString text = TypedText::of(field);
    // The offsets are ordered and clamped to the text just read, so the two parts joined below
    // never overlap or run past its end.
    const qsizetype from = std::clamp<qsizetype>(std::min(start, end), 0, text.size());
    const qsizetype to = std::clamp<qsizetype>(std::max(start, end), 0, text.size());
    const QString whole = text.left(from) + incoming + text.mid(to);
    const Size after = measure(whole);
    // Rows, not lines, are held against the line bound, so long lines weigh as their pieces. A
    // text exactly at both bounds is taken.
    if (after.characters <= characterBound && after.rows <= lineBound) return std::nullopt;
    return refusal(way, after, characterBound, lineBound, QStringLiteral("ce champ"));
}

void TextIntake::install() {
    static TextIntake* installed = nullptr;
    // Called before the application object exists, this does nothing and a later call can still
    // install the filter. The application owns the filter as its parent.
    if (installed || !QCoreApplication::instance()) return;
    installed = new TextIntake(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

void TextIntake::say(QQuickItem* field, const QString& refusal) {
    QQuickWindow* window = field->window();
    QQmlEngine* engine = qmlEngine(field);
    // Without a window or a QML engine no alert can be made; the refusal itself stands, as the
    // caller has already accepted the event.
    if (!window || !engine) return;
    // One alert line a window, over its sheets, made the first time a field refuses.
    static QHash<QQuickWindow*, QPointer<QQuickItem>> alerts;
    // The entry is a QPointer, so an alert deleted elsewhere reads as null and is made again.
    QPointer<QQuickItem>& alert = alerts[window];
    if (!alert) {
        QQmlComponent component(engine);
        component.setData("import Korvu.Controls\nIntakeAlert {}",
                          QUrl(QStringLiteral("qrc:/Korvu/Controls/IntakeAlertMade.qml")));
        QQuickOverlay* overlay = QQuickOverlay::overlay(window);
        auto* made = qobject_cast<QQuickItem*>(component.create());
        if (!made || !overlay) {
            delete made;
            return;
        }
        // The first parent owns the object, the second places it in the scene; an item needs both
        // to be kept and drawn.
        made->setParent(overlay);
        made->setParentItem(overlay);
        // The key is a bare pointer: dropping the entry with its window keeps a later window at
        // the same address from finding it.
        QObject::connect(window, &QObject::destroyed, [window] { alerts.remove(window); });
        alert = made;
    }
    // The alert's type exists only in QML, so its function is called by name, with QVariant
    // arguments as QML functions take them.
    QMetaObject::invokeMethod(alert, "show", Q_ARG(QVariant, QVariant::fromValue(field)),
                              Q_ARG(QVariant, refusal));
}

bool TextIntake::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the events of every object in the application, so the other types leave
    // before any property is looked up.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Drop:
    case QEvent::InputMethod:
        break;
    default:
        return false;
    }
    QQuickItem* field = editableField(watched);
    if (!field) return false;
    QString incoming;
    Way way = Way::Paste;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste) ||
            (key->key() == Qt::Key_Insert && key->modifiers() == Qt::ShiftModifier)) {
            // Read here, before the field handles the key, so that the text can be judged while
            // the field is still unchanged.
            incoming = QGuiApplication::clipboard()->text();
        } else if (!key->text().isEmpty() && key->text().at(0).isPrint() &&
                   (key->text().size() > 1 || field->inherits("QQuickTextInput"))) {
            // A key of one character into a multi-line field goes on at the bound, as it
            // does in the editor; a single-line field says when it would drop it.
            incoming = key->text();
            way = Way::Typed;
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Both the press and the release of a middle click are judged. Where the platform has no
        // selection clipboard, `incoming` stays empty and the click passes.
        if (mouse->button() == Qt::MiddleButton && clipboard->supportsSelection())
            incoming = clipboard->text(QClipboard::Selection);
        break;
    }
    case QEvent::Drop: {
        const QMimeData* data = static_cast<QDropEvent*>(event)->mimeData();
        if (data && data->hasText()) incoming = data->text();
        way = Way::Drop;
        break;
    }
    case QEvent::InputMethod:
        // Only committed text is judged; a composition still in progress has an empty commit
        // string and passes.
        incoming = static_cast<QInputMethodEvent*>(event)->commitString();
        way = Way::Typed;
        break;
    default:
        break;
    }
    // The editor measures its pastes itself, against its pieces.
    if (way == Way::Paste && field->property("judgesItsPaste").toBool()) return false;
    const std::optional<QString> refused = judge(field, incoming, way);
    if (!refused) return false;
    // Tells the drag's source that nothing was taken, so that a move does not remove the text
    // there.
    if (event->type() == QEvent::Drop)
        static_cast<QDropEvent*>(event)->setDropAction(Qt::IgnoreAction);
    event->accept();
    say(field, *refused);
    // Returning true ends the delivery, which is what leaves the field's text and selection as
    // they were.
    return true;
}
