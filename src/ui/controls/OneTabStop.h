#pragma once

#include "ViewKeyFilter.h"

/// Makes a list one stop of Tab: Tab and Shift+Tab reach it once, at the row last reached or
/// else the first row in sight, and leave it for what comes after (or before) it; the Up and
/// Down arrows go from row to row inside it, whatever control of a row holds the focus; the row
/// the keys reach is scrolled into sight, whatever moved the focus there. A row is an outermost
/// control Tab would stop on inside the list, with the stops inside it or beside it on its line
/// (its own buttons), reached by Left and Right or, where the list keeps those keys for its rows
/// (`arrowsAcross` false), by Tab before it leaves the row. A list's header and footer are not
/// rows: a button there is a stop of its own, Tab going through the header, the rows, then the
/// footer, as they show. Put one in the list with `view` set to it (a `ListView`, a `Flickable`,
/// or any item); it watches the view's window for the keys before the focused control sees them.
class OneTabStop : public ViewKeyFilter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool arrowsAcross READ arrowsAcross WRITE setArrowsAcross NOTIFY arrowsAcrossChanged)

public:
    explicit OneTabStop(QObject* parent = nullptr);

    /// Whether Left and Right go among a row's own controls (else Tab does).
    [[nodiscard]] bool arrowsAcross() const { return m_arrowsAcross; }
    void setArrowsAcross(bool arrows);

signals:
    void arrowsAcrossChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusMoved(QQuickItem* focus) override;

private:
    // Where the rows are: a scrolling view's content, else the view itself.
    [[nodiscard]] QQuickItem* rowsItem() const;
    [[nodiscard]] bool inside(const QQuickItem* item) const;
    [[nodiscard]] bool inHeader(const QQuickItem* item) const;
    // Inside the list, and not in its header or footer.
    [[nodiscard]] bool inRows(const QQuickItem* item) const;
    [[nodiscard]] bool inView(const QQuickItem* item) const;
    // The controls Tab would stop on under `in`, in the order they show; `rowsOnly` leaves out
    // the header and footer.
    [[nodiscard]] QList<QQuickItem*> stopsUnder(QQuickItem* in, bool rowsOnly) const;
    // The controls Tab would stop on among the rows, in the order they show.
    [[nodiscard]] QList<QQuickItem*> stops() const;
    // The list's stops in Tab order: its header's, one row (the focus's, else the entry), its
    // footer's.
    [[nodiscard]] QList<QQuickItem*> sequence(const QQuickItem* focus) const;
    // The rows: the outermost stops, one a line.
    [[nodiscard]] QList<QQuickItem*> rows() const;
    // The stops of the row that holds `focus`, the row first.
    [[nodiscard]] QList<QQuickItem*> rowStops(const QQuickItem* focus) const;
    [[nodiscard]] QQuickItem* rowOf(const QQuickItem* focus, const QList<QQuickItem*>& all) const;
    [[nodiscard]] qreal middleY(const QQuickItem* item) const;
    [[nodiscard]] bool sameLine(const QQuickItem* a, const QQuickItem* b) const;
    // Whether `row` shows within the view's strip.
    [[nodiscard]] bool inSight(QQuickItem* row) const;
    // The row the list is entered at.
    [[nodiscard]] QQuickItem* entry() const;
    bool tab(QQuickItem* focus, bool forward);
    bool arrow(QQuickItem* focus, bool down);
    bool across(QQuickItem* focus, bool forward);
    void bringIntoView(QQuickItem* focus);

    QPointer<QQuickItem> m_last;
    bool m_arrowsAcross = true;
};
