#pragma once

#include <QPointer>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

/// Draws the text of a QML text field (a TextEdit) that is in sight through this item, from the
/// field's own layout, with its selection and its blinking cursor: the field then draws nothing
/// itself. A TextEdit draws a paragraph as one piece, made again whole at each change, and
/// with a long paragraph that costs several times its layout; here only the lines in sight are
/// drawn. The item is a child of the field, placed over the part of it in sight.
class FieldTextView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* field READ field WRITE setField NOTIFY fieldChanged)

public:
    explicit FieldTextView(QQuickItem* parent = nullptr);

    [[nodiscard]] QQuickItem* field() const { return m_field; }
    void setField(QQuickItem* field);

    void paint(QPainter* painter) override;

signals:
    void fieldChanged();

private slots:
    void restartBlink();
    void keepLongLayouts(int from, int removed, int added);

private:
    QPointer<QQuickItem> m_field;
    QPointer<QTextDocument> m_document;
    QTimer m_blink;
    bool m_cursorOn = true;
};
