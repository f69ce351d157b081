#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

/// A text that changes in place, as a streamed answer does, handed to the views that draw it
/// as one object for its whole life. Each piece then goes from the model to the view's own
/// model without passing through the script engine, which would keep a copy of the whole
/// text at each piece and collect them every few pieces.
class LiveText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the models that show a text")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool hasText READ hasText NOTIFY hasTextChanged)

public:
    using QObject::QObject;

    [[nodiscard]] const QString& text() const { return m_text; }
    void setText(const QString& text);
    /// Whether the text holds anything but white space.
    [[nodiscard]] bool hasText() const { return m_hasText; }

    /// Hands the text to `take` now and at each change, while `receiver` lives.
    template <typename Take>
    QMetaObject::Connection follow(QObject* receiver, Take take) {
        take(m_text);
        return connect(this, &LiveText::textChanged, receiver, [this, take] { take(m_text); });
    }

signals:
    void textChanged();
    void hasTextChanged();

private:
    QString m_text;
    bool m_hasText = false;
};
