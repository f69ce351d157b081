/*
 * Filters key events application-wide at the shortcut override stage, where Qt asks the focused
 * item whether it claims a key before trying shortcuts. Keys matching the table pass on to the
 * read-only text, which may claim them. Others are stopped before the text sees them and left
 * unclaimed, so shortcuts get their turn.
 */
#include "ui/controls/ReadOnlyTextKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <algorithm>
#include <array>

namespace {

// What a read-only text does with keys: copy its selection, select, move its cursor.
constexpr std::array textKeys = {
    QKeySequence::Copy,
    QKeySequence::SelectAll,
    QKeySequence::Deselect,
    QKeySequence::MoveToNextChar,
    QKeySequence::MoveToPreviousChar,
    QKeySequence::MoveToNextWord,
    QKeySequence::MoveToPreviousWord,
    QKeySequence::MoveToNextLine,
    QKeySequence::MoveToPreviousLine,
    QKeySequence::MoveToNextPage,
    QKeySequence::MoveToPreviousPage,
    QKeySequence::MoveToStartOfLine,
    QKeySequence::MoveToEndOfLine,
    QKeySequence::MoveToStartOfBlock,
    QKeySequence::MoveToEndOfBlock,
    QKeySequence::MoveToStartOfDocument,
    QKeySequence::MoveToEndOfDocument,
    QKeySequence::SelectNextChar,
    QKeySequence::SelectPreviousChar,
    QKeySequence::SelectNextWord,
    QKeySequence::SelectPreviousWord,
    QKeySequence::SelectNextLine,
    QKeySequence::SelectPreviousLine,
    QKeySequence::SelectNextPage,
    QKeySequence::SelectPreviousPage,
    QKeySequence::SelectStartOfLine,
    QKeySequence::SelectEndOfLine,
    QKeySequence::SelectStartOfBlock,
    QKeySequence::SelectEndOfBlock,
    QKeySequence::SelectStartOfDocument,
    QKeySequence::SelectEndOfDocument,
};

} // namespace

void ReadOnlyTextKeys::install() {
    static ReadOnlyTextKeys* installed = nullptr;
    // A call made before the application object exists leaves the pointer null, so a later call
    // can still install the filter.
    if (installed || !QCoreApplication::instance()) return;
    installed = new ReadOnlyTextKeys(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

bool ReadOnlyTextKeys::eventFilter(QObject* watched, QEvent* event) {
    // The cheap type test comes first because an application filter sees events for all
    // main-thread objects. An editable text keeps its own key handling.
    if (event->type() != QEvent::ShortcutOverride || !watched->inherits("QQuickTextEdit") ||
        !watched->property("readOnly").toBool())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+C, where it is the platform's copy key, matches Copy and returns false, so the text
    // receives the event.
    if (std::any_of(textKeys.begin(), textKeys.end(),
                    [key](QKeySequence::StandardKey used) { return key->matches(used); }))
        return false;
    // Not the text's: a shortcut of the window may take it.
    key->ignore();
    // Returning true keeps the event from the text, which could otherwise accept it and undo the
    // ignore.
    return true;
}
