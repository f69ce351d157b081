#pragma once

#include <QObject>

/// Lets a caller stop a running operation from outside, such as a chat stream when the user
/// stops a turn. Cancelling is immediate and cannot be undone; the operation that holds the
/// token reacts to the signal (for a stream: aborts its request and ends without a further
/// element).
class CancellationToken : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void cancel() {
        if (m_cancelled) return;
        m_cancelled = true;
        emit cancelled();
    }
    [[nodiscard]] bool isCancelled() const { return m_cancelled; }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};
