#include "ui/main/transcript/MarkdownBlocksModel.h"

#include <QJSEngine>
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

// The same row but for its text.
bool sameShape(const MarkdownRow& a, const MarkdownRow& b) {
    return a.kind == b.kind && a.level == b.level && a.language == b.language &&
           a.number == b.number;
}

} // namespace

void MarkdownBlocksModel::setText(const QString& text) {
    if (text == m_text) return;
    // A streamed answer grows at its end: what the reader read stays read, and the rows it made
    // stay as they are. Any other change reads the text again from its start.
    const qsizetype finalRows = m_reader.rows().size();
    const bool grew = text.size() >= m_read &&
                      QStringView(text).first(m_read) == QStringView(m_text).first(m_read);
    if (!grew) {
        m_reader = {};
        m_read = 0;
        m_searched = 0;
    }
    m_text = text;
    // A long last line is searched for its end once, not again at each piece.
    for (qsizetype end = text.indexOf(u'\n', std::max(m_read, m_searched)); end >= 0;
         end = text.indexOf(u'\n', m_read)) {
        m_reader.read(QStringView(text).sliced(m_read, end - m_read));
        m_read = end + 1;
    }
    m_searched = text.size();
    const qsizetype from = grew ? std::min(finalRows, m_rows.size()) : 0;
    QList<MarkdownRow> rows = m_reader.rows().sliced(from);
    rows.append(m_reader.open(QStringView(text).sliced(m_read)));
    show(from, rows);
    emit textChanged();
}

void MarkdownBlocksModel::show(qsizetype from, const QList<MarkdownRow>& rows) {
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = from + rows.size();
    const qsizetype kept = std::min(oldCount, newCount);
    if (newCount < oldCount) {
        beginRemoveRows({}, int(kept), int(oldCount - 1));
        m_rows.resize(kept);
        endRemoveRows();
    }
    for (qsizetype row = from; row < kept; ++row) {
        const MarkdownRow& now = rows.at(row - from);
        const bool sameText = m_rows.at(row).text == now.text;
        const bool textOnly = sameShape(m_rows.at(row), now);
        if (sameText && textOnly) continue;
        m_rows[row] = now;
        if (LiveText* body = m_bodies.value(row)) body->setText(now.text);
        const QModelIndex changed = index(int(row));
        // A row that only grew is followed through its live text: its view reads no role.
        if (textOnly)
            emit dataChanged(changed, changed, {BodyRole});
        else
            emit dataChanged(changed, changed);
    }
    if (newCount > kept) {
        // A row that comes back has the text it has now, not the one of the row it replaces.
        for (qsizetype row = kept; row < std::min(newCount, m_bodies.size()); ++row)
            if (LiveText* body = m_bodies.at(row)) body->setText(rows.at(row - from).text);
        beginInsertRows({}, int(kept), int(newCount - 1));
        m_rows.append(rows.sliced(kept - from));
        endInsertRows();
    }
}

void MarkdownBlocksModel::setSource(LiveText* source) {
    if (source == m_source) return;
    disconnect(m_following);
    m_source = source;
    if (source) m_following = source->follow(this, [this](const QString& text) { setText(text); });
    emit sourceChanged();
}

int MarkdownBlocksModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MarkdownBlocksModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const MarkdownRow& block = m_rows[index.row()];
    switch (role) {
    case KindRole:
        return kindName(block.kind);
    case BodyRole:
        return block.text;
    case LevelRole:
        return block.level;
    case LanguageRole:
        return block.language;
    case NumberRole:
        return block.number;
    case BodyTextRole: {
        if (m_bodies.size() <= index.row()) m_bodies.resize(m_rows.size());
        QPointer<LiveText>& body = m_bodies[index.row()];
        if (!body) {
            // Without a parent, so that the script engine may let it go.
            body = new LiveText();
            body->setText(block.text);
            QJSEngine::setObjectOwnership(body, QJSEngine::JavaScriptOwnership);
        }
        return QVariant::fromValue(body.data());
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> MarkdownBlocksModel::roleNames() const {
    return {{KindRole, "kind"},         {BodyRole, "body"},     {LevelRole, "level"},
            {LanguageRole, "language"}, {NumberRole, "number"}, {BodyTextRole, "bodyText"}};
}
