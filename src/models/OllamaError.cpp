#include "models/OllamaError.h"

OllamaError::OllamaError(Kind kind, QString text)
    : m_kind(kind)
    , m_text(std::move(text)) {
    m_what = description().toUtf8();
}

QString OllamaError::description() const {
    if (m_kind == Kind::offline) {
        // The address tells a user whose server listens elsewhere what to set OLLAMA_HOST to.
        const QString base = QStringLiteral("Le moteur local ne repond pas sur cet ordinateur");
        if (m_text.isEmpty()) return base + u'.';
        return base + QStringLiteral(" (") + m_text + QStringLiteral(").");
    }
    return m_text;
}
