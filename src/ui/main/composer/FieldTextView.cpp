#include "ui/main/composer/FieldTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickTextDocument>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

FieldTextView::FieldTextView(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    m_blink.callOnTimeout(this, [this] {
        m_cursorOn = !m_cursorOn;
        update();
    });
    // What is drawn depends on where the item lies over the field.
    connect(this, &QQuickItem::yChanged, this, [this] { update(); });
}

void FieldTextView::setField(QQuickItem* field) {
    if (field == m_field) return;
    if (m_field) {
        disconnect(m_field, nullptr, this, nullptr);
        m_field->setFlag(ItemHasContents, true);
    }
    if (m_document) disconnect(m_document, nullptr, this, nullptr);
    m_field = field;
    m_document = nullptr;
    if (field) {
        if (auto* text = field->property("textDocument").value<QQuickTextDocument*>())
            m_document = text->textDocument();
        // The field's own drawing of its text stops here; it still lays it out and edits it.
        field->setFlag(ItemHasContents, false);
        for (const char* changed :
             {SIGNAL(cursorRectangleChanged()), SIGNAL(selectionStartChanged()),
              SIGNAL(selectionEndChanged()), SIGNAL(colorChanged(QColor)),
              SIGNAL(selectionColorChanged(QColor)), SIGNAL(selectedTextColorChanged(QColor)),
              SIGNAL(leftPaddingChanged()), SIGNAL(topPaddingChanged())})
            connect(field, changed, this, SLOT(update()));
        connect(field, SIGNAL(cursorRectangleChanged()), this, SLOT(restartBlink()));
        connect(field, SIGNAL(cursorVisibleChanged(bool)), this, SLOT(restartBlink()));
    }
    if (m_document) {
        connect(m_document->documentLayout(), &QAbstractTextDocumentLayout::update, this,
                [this] { update(); });
        connect(m_document, &QTextDocument::contentsChanged, this, [this] { update(); });
        connect(m_document, &QTextDocument::contentsChange, this, &FieldTextView::keepLongLayouts);
        keepLongLayouts(0, 0, m_document->characterCount());
    }
    restartBlink();
    update();
    emit fieldChanged();
}

// A paragraph's layout forgets its glyphs and character facts once its lines are made, and
// every read of the cursor's place or drawing of a line makes them again for the whole
// paragraph. For a long one that is several times what the layout costs at each key, so long
// paragraphs keep them (a few bytes per character) until they change.
void FieldTextView::keepLongLayouts(int from, int, int added) {
    constexpr int longParagraph = 10'000;
    const QTextBlock last = m_document->findBlock(from + added);
    for (QTextBlock block = m_document->findBlock(from); block.isValid(); block = block.next()) {
        if (block.length() > longParagraph) block.layout()->setCacheEnabled(true);
        if (block == last) break;
    }
}

// The cursor shows at once after each move, then blinks while the field shows it.
void FieldTextView::restartBlink() {
    m_cursorOn = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (m_field && m_field->property("cursorVisible").toBool() && flash > 0)
        m_blink.start(flash / 2);
    else
        m_blink.stop();
    update();
}

void FieldTextView::paint(QPainter* painter) {
    if (!m_field || !m_document) return;
    const QPointF padding(m_field->property("leftPadding").toReal(),
                          m_field->property("topPadding").toReal());
    // The field's point under this item's top left corner, in the document's coordinates.
    const QPointF corner = position() - padding;

    const QColor color = m_field->property("color").value<QColor>();
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(corner, size());
    context.palette.setColor(QPalette::Text, color);
    const int start = m_field->property("selectionStart").toInt();
    const int end = m_field->property("selectionEnd").toInt();
    if (start != end) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(m_document);
        selection.cursor.setPosition(start);
        selection.cursor.setPosition(end, QTextCursor::KeepAnchor);
        selection.format.setBackground(m_field->property("selectionColor").value<QColor>());
        selection.format.setForeground(m_field->property("selectedTextColor").value<QColor>());
        context.selections.append(selection);
    }
    painter->save();
    painter->translate(-corner);
    m_document->documentLayout()->draw(painter, context);
    painter->restore();
    // The cursor where the field places it, as the field drew it: a bar of the text's colour.
    if (m_field->property("cursorVisible").toBool() && m_cursorOn)
        painter->fillRect(m_field->property("cursorRectangle").toRectF().translated(-position()),
                          color);
}
