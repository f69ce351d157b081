#include "ui/main/transcript/MarkdownBlocksModel.h"

#include <algorithm>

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

bool sameBlock(const MarkdownBlock& a, const MarkdownBlock& b) {
    return a.kind == b.kind && a.text == b.text && a.level == b.level && a.language == b.language &&
           a.items == b.items;
}

} // namespace

void MarkdownBlocksModel::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    // A streamed answer grows at its end: the blocks before it keep their rows and views, the
    // changed ones are updated in place, and only new blocks are added.
    const QList<MarkdownBlock> blocks = parseMarkdown(text);
    const qsizetype kept = std::min(m_blocks.size(), blocks.size());
    if (blocks.size() < m_blocks.size()) {
        beginRemoveRows({}, int(kept), int(m_blocks.size() - 1));
        m_blocks.resize(kept);
        endRemoveRows();
    }
    for (qsizetype row = 0; row < kept; ++row) {
        if (sameBlock(m_blocks.at(row), blocks.at(row))) continue;
        m_blocks[row] = blocks.at(row);
        const QModelIndex changed = index(int(row));
        emit dataChanged(changed, changed);
    }
    if (blocks.size() > kept) {
        beginInsertRows({}, int(kept), int(blocks.size() - 1));
        m_blocks.append(blocks.mid(kept));
        endInsertRows();
    }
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
