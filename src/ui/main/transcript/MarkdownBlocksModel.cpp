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

// The same block but for its text.
bool sameShape(const MarkdownBlock& a, const MarkdownBlock& b) {
    return a.kind == b.kind && a.level == b.level && a.language == b.language && a.items == b.items;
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
        const bool sameText = m_blocks.at(row).text == blocks.at(row).text;
        const bool textOnly = sameShape(m_blocks.at(row), blocks.at(row));
        if (sameText && textOnly) continue;
        m_blocks[row] = blocks.at(row);
        m_bodies.at(row)->setText(blocks.at(row).text);
        const QModelIndex changed = index(int(row));
        // A block that only grew is followed through its live text: its view reads no role.
        if (textOnly)
            emit dataChanged(changed, changed, {BodyRole});
        else
            emit dataChanged(changed, changed);
    }
    if (blocks.size() > kept) {
        while (m_bodies.size() < blocks.size())
            m_bodies.append(new LiveText(this));
        for (qsizetype row = kept; row < blocks.size(); ++row)
            m_bodies.at(row)->setText(blocks.at(row).text);
        beginInsertRows({}, int(kept), int(blocks.size() - 1));
        m_blocks.append(blocks.mid(kept));
        endInsertRows();
    }
    emit textChanged();
}

void MarkdownBlocksModel::setSource(LiveText* source) {
    if (source == m_source) return;
    disconnect(m_following);
    m_source = source;
    if (source) m_following = source->follow(this, [this](const QString& text) { setText(text); });
    emit sourceChanged();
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
    case BodyTextRole:
        return QVariant::fromValue(m_bodies.at(index.row()));
    default:
        return {};
    }
}

QHash<int, QByteArray> MarkdownBlocksModel::roleNames() const {
    return {{KindRole, "kind"},         {BodyRole, "body"},   {LevelRole, "level"},
            {LanguageRole, "language"}, {ItemsRole, "items"}, {BodyTextRole, "bodyText"}};
}
