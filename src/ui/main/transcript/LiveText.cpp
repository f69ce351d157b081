/*
 * Announces a new text first, then whether it holds visible characters, each only when its value
 * has changed.
 */
#include "ui/main/transcript/LiveText.h"

#include <algorithm>

void LiveText::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    emit textChanged();
    const bool has =
        std::any_of(m_text.cbegin(), m_text.cend(), [](QChar c) { return !c.isSpace(); });
    if (has == m_hasText) return;
    m_hasText = has;
    emit hasTextChanged();
}
