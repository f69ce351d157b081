/*
 * Parks suspended coroutines in a list and resumes them together from one queued call, whether a
 * wake-up or the timer came first.
 */
#include "mail/engine/Reveil.h"

#include <QMetaObject>

Reveil::Reveil(QObject* parent)
    : QObject(parent) {
    m_minuterie.setSingleShot(true);
    connect(&m_minuterie, &QTimer::timeout, this, [this] { reprendre(true); });
}

void Reveil::Attente::await_suspend(std::coroutine_handle<> attente) {
    reveil->m_attentes.push_back(attente);
    if (delai.count() >= 0) reveil->m_minuterie.start(delai);
}

void Reveil::reprendre(bool ecoule) {
    if (m_attentes.empty()) return;
    m_minuterie.stop();
    m_ecoule = ecoule;
    // The list is emptied before anything resumes, so a coroutine that waits again joins a new
    // round.
    QMetaObject::invokeMethod(
        this,
        [attentes = std::exchange(m_attentes, {})] {
            for (std::coroutine_handle<> attente : attentes)
                attente.resume();
        },
        Qt::QueuedConnection);
}
