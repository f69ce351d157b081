#include "ui/main/transcript/MarkdownBlocksModel.h"

namespace {

QString kindName(MarkdownBlock::Kind kind) {
    switch (kind) {
    case MarkdownBlock::Kind::paragraph:
        return QStringLiteral("paragraph");
    case MarkdownBlock::Kind::heading:
        return QStringLiteral("heading");
    case MarkdownBlock::Kind::code:
        return QStringLiteral("code");
    case MarkdownBlock::Kind::bullet:
        return QStringLiteral("bullet");
    case MarkdownBlock::Kind::numbered:
        return QStringLiteral("numbered");
    case MarkdownBlock::Kind::quote:
        return QStringLiteral("quote");
    case MarkdownBlock::Kind::rule:
        break;
    }
    return QStringLiteral("rule");
}

} // namespace

void MarkdownBlocksModel::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    beginResetModel();
    m_blocks = parseMarkdown(text);
    endResetModel();
    emit textChanged();
}

int MarkdownBlocksModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_blocks.size());
}

QVariant MarkdownBlocksModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_blocks.size()) return {};
    const MarkdownBlock& block = m_blocks[index.row()];
    switch (role) {
    case KindRole:
        return kindName(block.kind);
    case BodyRole:
        return block.text;
    case LevelRole:
        return block.level;
    case LanguageRole:
        return block.language;
    case ItemsRole:
        return block.items;
    default:
        return {};
    }
}

QHash<int, QByteArray> MarkdownBlocksModel::roleNames() const {
    return {{KindRole, "kind"},
            {BodyRole, "body"},
            {LevelRole, "level"},
            {LanguageRole, "language"},
            {ItemsRole, "items"}};
}
