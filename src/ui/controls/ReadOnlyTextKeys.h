#pragma once

#include <QObject>

/// A text that can be read and selected but not written keeps only the keys it uses: copying,
/// selecting all, moving and selecting. Qt Quick's read-only text edit takes every other key as
/// its own too, ahead of the window's shortcuts: with the focus in an answer's text, Ctrl+Q,
/// Ctrl+B or a sheet's Escape did nothing. Here those keys go to the shortcuts, and any that no
/// shortcut takes still reaches the text and the views around it. Application-wide, main thread.
class ReadOnlyTextKeys : public QObject {
    Q_OBJECT

public:
    /// From now on, in every window. Idempotent.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
