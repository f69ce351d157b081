#include "models/OllamaError.h"

OllamaError::OllamaError(Kind kind, QString text)
    : m_kind(kind)
    , m_text(std::move(text)) {
    m_what = description().toUtf8();
}

QString OllamaError::description() const {
    if (m_kind == Kind::offline) return QStringLiteral("Le moteur local ne repond pas sur ce Mac.");
    return m_text;
}
