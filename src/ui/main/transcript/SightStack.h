#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <vector>

/// The rows of a model laid out top to bottom, each row's view made from `delegate` only while
/// the row lies within a window's height of the window's sight, and let go beyond. A row out of
/// sight is only a height here, the one its view had when last shown, else `unitHeight` times
/// its `sizeRole`: no object, binding or script value per row, since the script engine visits
/// every one it knows at each of its collections, and a placeholder per row made every frame
/// of a long streamed answer pay for its whole length. A view gets the row's roles, and
/// `index`, as initial properties where it declares them, and its width from the stack.
class SightStack : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QQmlComponent* delegate READ delegate WRITE setDelegate NOTIFY delegateChanged)
    /// The height of a unit of a row never shown.
    Q_PROPERTY(qreal unitHeight READ unitHeight WRITE setUnitHeight NOTIFY unitHeightChanged)
    /// The role that counts a row's units; empty: a row is one unit.
    Q_PROPERTY(QString sizeRole READ sizeRole WRITE setSizeRole NOTIFY sizeRoleChanged)
    /// The first rows, made as they come whatever the sight, so that a short model has its
    /// height at once.
    Q_PROPERTY(int eager READ eager WRITE setEager NOTIFY eagerChanged)
    /// A row whose view is kept made whatever the sight (the one the keyboard stops on); -1:
    /// none.
    Q_PROPERTY(int held READ held WRITE setHeld NOTIFY heldChanged)

public:
    explicit SightStack(QQuickItem* parent = nullptr);
    ~SightStack() override;

    [[nodiscard]] QAbstractItemModel* model() const { return m_model; }
    void setModel(QAbstractItemModel* model);
    [[nodiscard]] QQmlComponent* delegate() const { return m_delegate; }
    void setDelegate(QQmlComponent* delegate);
    [[nodiscard]] qreal unitHeight() const { return m_unitHeight; }
    void setUnitHeight(qreal height);
    [[nodiscard]] QString sizeRole() const { return m_sizeRole; }
    void setSizeRole(const QString& role);
    [[nodiscard]] int eager() const { return m_eager; }
    void setEager(int rows);
    [[nodiscard]] int held() const { return m_held; }
    void setHeld(int row);

    /// The view of `row`, made now when it is not; null for a row that does not exist. It is
    /// let go at the next frame unless it is in or near sight, or held.
    Q_INVOKABLE QQuickItem* itemAt(int row);

signals:
    void modelChanged();
    void delegateChanged();
    void unitHeightChanged();
    void sizeRoleChanged();
    void eagerChanged();
    void heldChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;
    void componentComplete() override;

private:
    struct Row {
        QQuickItem* item = nullptr;
        qreal kept = -1; // the height its view had when last shown, once settled
        qreal seen = -1; // the height its view had at the last frame
        int units = 1;
        qreal y = 0;
    };

    void reset();
    void append(int count);
    void truncate(int count);
    void changed(int from, int to, const QList<int>& roles);
    [[nodiscard]] int unitsOf(int row) const;
    [[nodiscard]] qreal heightOf(const Row& row) const;
    // Rows placed again after a height changed, at once: a view that holds the stack has its
    // height before it is first placed. A few hundred sums, whatever the rows hold.
    void layOut();
    // Views made for the rows near sight and let go for the others.
    void place();
    void build(int row);
    void release(int row);
    void follow(QQuickWindow* window);

    QPointer<QAbstractItemModel> m_model;
    QPointer<QQmlComponent> m_delegate;
    QList<QMetaObject::Connection> m_modelConnections;
    QMetaObject::Connection m_frames;
    std::vector<Row> m_rows;
    qreal m_unitHeight = 20;
    QString m_sizeRole;
    int m_sizeRoleId = -1;
    int m_eager = 0;
    int m_held = -1;
    bool m_complete = false;
};
