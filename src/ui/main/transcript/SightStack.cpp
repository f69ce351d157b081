/*
 * Stacks one view per model row but builds views only for rows within about a window's height of
 * sight; the others take up a remembered or estimated height. Model signals reach `append`,
 * `truncate`, `changed` or `reset`, which keep m_rows in step with the model's rows by position.
 * Before each frame `place` decides which rows to build and which to release, and `layOut` then
 * gives the rows their places and the stack its implicit height. No view is made until the
 * component is complete and a delegate is set.
 */
#include "ui/main/transcript/SightStack.h"

#include <QQmlContext>
#include <QQuickWindow>
#include <algorithm>

SightStack::SightStack(QQuickItem* parent)
    : QQuickItem(parent) {}

SightStack::~SightStack() {
    disconnect(m_frames);
    // The views are children that the base class deals with after m_rows is gone, so a late height
    // change must not reach `layOut`.
    for (const Row& row : m_rows)
        if (row.item) disconnect(row.item, nullptr, this, nullptr);
}

void SightStack::setModel(QAbstractItemModel* model) {
    if (model == m_model) return;
    for (const QMetaObject::Connection& connection : m_modelConnections)
        disconnect(connection);
    m_modelConnections.clear();
    m_model = model;
    if (model) {
        m_modelConnections = {
            connect(model, &QAbstractItemModel::rowsInserted, this,
                    [this](const QModelIndex&, int from, int to) {
                        // Rows are matched to the model by position alone, so only a change at the
                        // end can keep the views and heights; with 5 rows, removing 3 to 4
                        // truncates to 3, and removing 1 to 2 resets.
                        if (from == int(m_rows.size()))
                            append(to - from + 1);
                        else
                            reset();
                    }),
            connect(model, &QAbstractItemModel::rowsRemoved, this,
                    [this](const QModelIndex&, int from, int to) {
                        if (to == int(m_rows.size()) - 1)
                            truncate(from);
                        else
                            reset();
                    }),
            connect(model, &QAbstractItemModel::modelReset, this, &SightStack::reset),
            connect(model, &QAbstractItemModel::layoutChanged, this, &SightStack::reset),
            connect(model, &QAbstractItemModel::dataChanged, this,
                    [this](const QModelIndex& from, const QModelIndex& to,
                           const QList<int>& roles) { changed(from.row(), to.row(), roles); }),
        };
    }
    // A role's number belongs to its model, so the name is looked up again in the new one, before
    // `reset` reads each row's units through it.
    m_sizeRoleId = -1;
    setSizeRole(m_sizeRole);
    reset();
    emit modelChanged();
}

void SightStack::setDelegate(QQmlComponent* delegate) {
    if (delegate == m_delegate) return;
    m_delegate = delegate;
    reset();
    emit delegateChanged();
}

void SightStack::setUnitHeight(qreal height) {
    if (qFuzzyCompare(height, m_unitHeight)) return;
    m_unitHeight = height;
    layOut();
    emit unitHeightChanged();
}

void SightStack::setSizeRole(const QString& role) {
    const int id = m_model ? m_model->roleNames().key(role.toUtf8(), -1) : -1;
    if (role == m_sizeRole && id == m_sizeRoleId) return;
    m_sizeRole = role;
    m_sizeRoleId = id;
    for (size_t row = 0; row < m_rows.size(); ++row)
        m_rows[row].units = unitsOf(int(row));
    layOut();
    emit sizeRoleChanged();
}

void SightStack::setEager(int rows) {
    if (rows == m_eager) return;
    m_eager = std::max(0, rows);
    // These rows are built without waiting for a window or a frame. Once `place` runs, it releases
    // those far from sight like any other row.
    for (int row = 0; row < std::min(m_eager, int(m_rows.size())); ++row)
        build(row);
    emit eagerChanged();
}

void SightStack::setHeld(int row) {
    if (row == m_held) return;
    m_held = row;
    // `place` compares m_held at each frame, so the row held before is let go at the next one if
    // it is out of sight, and a row that doesn't exist yet is built once the model has it.
    if (row >= 0 && row < int(m_rows.size())) build(row);
    emit heldChanged();
}

// Builds the view if need be, and gives null if that fails or the row is out of range. The next
// frame may delete the view again if the row is far from sight, so a caller that needs it longer
// has to hold the row.
QQuickItem* SightStack::itemAt(int row) {
    if (row < 0 || row >= int(m_rows.size())) return nullptr;
    build(row);
    return m_rows[size_t(row)].item;
}

int SightStack::unitsOf(int row) const {
    if (!m_model || m_sizeRoleId < 0) return 1;
    return std::max(0, m_model->data(m_model->index(row, 0), m_sizeRoleId).toInt());
}

// The view's real height comes first, then the one remembered (negative means none), then the
// estimate: 32 units at a unit height of 20 take 640.
qreal SightStack::heightOf(const Row& row) const {
    if (row.item) return row.item->height();
    return row.kept >= 0 ? row.kept : row.units * m_unitHeight;
}

void SightStack::reset() {
    for (int row = 0; row < int(m_rows.size()); ++row)
        release(row);
    m_rows.clear();
    if (m_model) append(m_model->rowCount());
    layOut();
}

void SightStack::append(int count) {
    const int from = int(m_rows.size());
    m_rows.resize(m_rows.size() + size_t(std::max(0, count)));
    for (int row = from; row < int(m_rows.size()); ++row)
        m_rows[row].units = unitsOf(row);
    for (int row = from; row < std::min(m_eager, int(m_rows.size())); ++row)
        build(row);
    layOut();
}

void SightStack::truncate(int count) {
    // Released before the rows are dropped, since the row's pointer is what `release` finds the
    // view by.
    for (int row = count; row < int(m_rows.size()); ++row)
        release(row);
    m_rows.resize(size_t(std::max(0, count)));
    layOut();
}

void SightStack::changed(int from, int to, const QList<int>& roles) {
    if (!m_model) return;
    const QHash<int, QByteArray> names = m_model->roleNames();
    for (int row = std::max(0, from); row <= std::min(to, int(m_rows.size()) - 1); ++row) {
        Row& shown = m_rows[row];
        shown.units = unitsOf(row);
        // The height its view had is of what it held then.
        shown.kept = -1;
        if (!shown.item) continue;
        for (auto name = names.cbegin(); name != names.cend(); ++name) {
            // An empty list of roles means that all may have changed, as in Qt's own models.
            if (!roles.isEmpty() && !roles.contains(name.key())) continue;
            // Without this check `setProperty` would add a dynamic property to the view for each
            // role it doesn't declare.
            if (shown.item->metaObject()->indexOfProperty(name.value().constData()) < 0) continue;
            shown.item->setProperty(name.value().constData(),
                                    m_model->data(m_model->index(row, 0), name.key()));
        }
    }
    layOut();
}

void SightStack::layOut() {
    qreal y = 0;
    for (Row& row : m_rows) {
        row.y = y;
        if (row.item) row.item->setY(y);
        y += heightOf(row);
    }
    setImplicitHeight(y);
}

void SightStack::place() {
    QQuickWindow* window = this->window();
    if (!window || !m_delegate || !m_complete || m_rows.empty()) return;
    // A view's height is kept once it held from one frame to the next: a view made a moment
    // ago may still be laying its texts out when it is let go.
    for (Row& row : m_rows) {
        if (!row.item) continue;
        const qreal height = row.item->height();
        // Heights of 40, 60 and 60 in three frames set `kept` to 60 at the third. `build` puts -1
        // in `seen`, so a view's first frame doesn't count.
        if (height == row.seen) row.kept = height;
        row.seen = height;
    }
    const qreal top = mapToScene(QPointF(0, 0)).y();
    // The bounds are in the stack's own coordinates. With a window 600 high and the stack's top at
    // -1000 in the scene, 1000 to 1600 is in sight and the bounds are 400 and 2200: one window
    // more on either side.
    const qreal from = -window->height() - top;
    const qreal until = 2 * window->height() - top;
    // The rows are laid out top to bottom: the first near one is found by halves.
    const auto near =
        std::partition_point(m_rows.begin(), m_rows.end(),
                             [this, from](const Row& row) { return row.y + heightOf(row) < from; });
    const auto end = std::partition_point(near, m_rows.end(),
                                          [until](const Row& row) { return row.y <= until; });
    // Taken as numbers before the loop, because `build` and `release` lay the rows out again and
    // move the places the search went by.
    const int first = int(near - m_rows.begin());
    const int last = int(end - m_rows.begin());
    for (int row = 0; row < int(m_rows.size()); ++row) {
        if ((row >= first && row < last) || row == m_held)
            build(row);
        else
            release(row);
    }
}

void SightStack::build(int row) {
    Row& shown = m_rows[size_t(row)];
    if (shown.item || !m_delegate || !m_complete) return;
    if (m_delegate->isError()) {
        qWarning().noquote() << m_delegate->errorString();
        return;
    }
    QQmlContext* context = m_delegate->creationContext();
    if (!context) context = qmlContext(this);
    QObject* made = m_delegate->beginCreate(context);
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        if (made) {
            // A creation that was begun has to be completed, even for an object that is then
            // thrown away.
            m_delegate->completeCreate();
            delete made;
        }
        qWarning().noquote() << "SightStack: the delegate makes no item"
                             << m_delegate->errorString();
        return;
    }
    item->setParent(this);
    item->setParentItem(this);
    QVariantMap initial;
    const QMetaObject* meta = item->metaObject();
    if (meta->indexOfProperty("index") >= 0) initial.insert(QStringLiteral("index"), row);
    if (m_model) {
        const QHash<int, QByteArray> names = m_model->roleNames();
        for (auto name = names.cbegin(); name != names.cend(); ++name)
            if (meta->indexOfProperty(name.value().constData()) >= 0)
                initial.insert(QString::fromUtf8(name.value()),
                               m_model->data(m_model->index(row, 0), name.key()));
    }
    // Between `beginCreate` and `completeCreate`, so that the delegate's bindings and completion
    // handlers find the row's values and width already there.
    m_delegate->setInitialProperties(item, initial);
    item->setWidth(width());
    item->setY(shown.y);
    // Stacked among the views made in the order of their rows, not the order made: the
    // accessibility tree reads the stack in that order, and a page made as the reader goes up
    // came after those below it. By rows, not places: a place not yet laid out is an estimate.
    for (size_t next = size_t(row) + 1; next < m_rows.size(); ++next) {
        if (QQuickItem* after = m_rows[next].item) {
            item->stackBefore(after);
            break;
        }
    }
    shown.item = item;
    shown.seen = -1;
    m_delegate->completeCreate();
    // Connected after completion, so the height changes of the creation itself don't each lay out
    // the whole stack; the call below takes in the result once.
    connect(item, &QQuickItem::heightChanged, this, &SightStack::layOut);
    layOut();
}

void SightStack::release(int row) {
    Row& shown = m_rows[size_t(row)];
    if (!shown.item) return;
    QQuickItem* item = shown.item;
    shown.item = nullptr;
    // A view released before its height held for two frames still leaves its last height, which
    // stands in for the estimate until the row is built again.
    if (shown.kept < 0) shown.kept = item->height();
    // The pointer is cleared and the signals cut before the delete, so that nothing the view does
    // as it goes can bring `layOut` back to it.
    disconnect(item, nullptr, this, nullptr);
    // Let go at once: a view waiting for the event loop to delete it is still visited by each
    // collection, and a fast stream lets them pile up.
    delete item;
    layOut();
}

void SightStack::follow(QQuickWindow* window) {
    disconnect(m_frames);
    // Sight changes as the view scrolls, which moves the stack without changing it: it is
    // looked at each frame, before the frame is laid out.
    if (window) m_frames = connect(window, &QQuickWindow::afterAnimating, this, &SightStack::place);
}

void SightStack::itemChange(ItemChange change, const ItemChangeData& data) {
    // The window is null when the stack leaves its scene; `follow` then only drops the old
    // connection, and views are no longer placed.
    if (change == ItemSceneChange) follow(data.window);
    QQuickItem::itemChange(change, data);
}

void SightStack::geometryChange(const QRectF& now, const QRectF& before) {
    if (now.width() != before.width())
        for (const Row& row : m_rows)
            if (row.item) row.item->setWidth(now.width());
    QQuickItem::geometryChange(now, before);
}

void SightStack::componentComplete() {
    QQuickItem::componentComplete();
    m_complete = true;
    // Rows added while the properties were being set have no views, as `build` refuses until now;
    // reading the model again builds the eager ones.
    reset();
}
