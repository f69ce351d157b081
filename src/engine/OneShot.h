#pragma once

#include <QObject>
#include <QStringList>

/// One wait of a turn on the user (consent or a question's answer): answered at most once,
/// whoever answers first; later answers are ignored.
class OneShot : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] bool isAnswered() const { return m_answered; }
    [[nodiscard]] bool granted() const { return m_granted; }
    [[nodiscard]] const QStringList& choices() const { return m_choices; }

    void answer(bool granted, QStringList choices = {}) {
        if (m_answered) return;
        m_answered = true;
        m_granted = granted;
        m_choices = std::move(choices);
        emit answered();
    }

signals:
    void answered();

private:
    bool m_answered = false;
    bool m_granted = false;
    QStringList m_choices;
};
