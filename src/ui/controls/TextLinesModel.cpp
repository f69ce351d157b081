#include "ui/controls/TextLinesModel.h"

#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <utility>

TextLinesModel::TextLinesModel(QObject* parent)
    : QAbstractListModel(parent) {}

void TextLinesModel::setText(const QString& text) {
    if (text.isEmpty() && m_text.isEmpty()) return;
    beginResetModel();
    m_text = text;
    // A large text shows no rows until its own are cut.
    m_rows = {};
    endResetModel();
    cut();
    emit textChanged();
}

void TextLinesModel::setText(const QString& text, TextRows rows) {
    if (text.isEmpty() && m_text.isEmpty()) return;
    ++m_generation;
    beginResetModel();
    m_text = text;
    m_rows = std::move(rows);
    endResetModel();
    emit textChanged();
    emit rowsCut();
    // Rows for another width: cut anew, the text's line starts kept.
    if (m_rows.columns() != m_columns) cut();
}

void TextLinesModel::setColumns(int columns) {
    columns = std::clamp(columns, 8, 60000);
    if (columns == m_columns) return;
    m_columns = columns;
    cut();
    emit columnsChanged();
}

void TextLinesModel::cut() {
    const quint64 generation = ++m_generation;
    if (m_text.size() < cutAsideFrom) {
        // The line starts are found once for a text: a new width only adds the rows of its
        // longer lines.
        TextRows::Lines lines = m_rows.lines();
        return take(TextRows(m_text, m_columns, std::move(lines)), false);
    }
    // One cut aside at a time: a width asked for meanwhile (a drag of the pane's edge asks for
    // one a frame) is cut once it ends, the last one asked for only. Cuts run side by side held
    // the rows of every width at once, and the memory stayed with the process.
    if (m_cutting > 0) {
        m_cutAgain = true;
        return;
    }
    cutAside(generation);
}

void TextLinesModel::cutAside(quint64 generation) {
    TextRows::Lines lines = m_rows.lines();
    // Cut aside: the window's thread keeps drawing the rows it has.
    auto* watcher = new QFutureWatcher<TextRows>(this);
    if (m_cutting++ == 0) emit cuttingChanged();
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // Moved out, not copied: a large text's rows are many megabytes.
        if (generation == m_generation) take(watcher->future().takeResult(), true);
        if (std::exchange(m_cutAgain, false)) cutAside(m_generation);
        if (--m_cutting == 0) emit cuttingChanged();
    });
    watcher->setFuture(
        QtConcurrent::run([text = m_text, columns = m_columns, lines = std::move(lines)]() mutable {
            return TextRows(text, columns, std::move(lines));
        }));
}

void TextLinesModel::take(TextRows rows, bool aside) {
    if (!aside) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        emit rowsCut();
        return;
    }
    // Many rows cut aside for a new width: the rows beyond the shorter count come or go, the
    // others change, and the view redraws only those in sight.
    const int before = int(m_rows.size());
    const int after = int(rows.size());
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        m_rows = std::move(rows);
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_rows = std::move(rows);
        endRemoveRows();
    } else {
        m_rows = std::move(rows);
    }
    if (std::min(before, after) > 0)
        emit dataChanged(index(0), index(std::min(before, after) - 1), {LineRole, StartRole});
    emit rowsCut();
}

int TextLinesModel::rowOf(int offset) const {
    return int(m_rows.rowOf(offset));
}

QString TextLinesModel::textBetween(int from, int to) const {
    const qsizetype start = std::clamp<qsizetype>(std::min(from, to), 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(std::max(from, to), 0, m_text.size());
    return m_text.mid(start, end - start);
}

void TextLinesModel::copy(int from, int to) const {
    const QString text = textBetween(from, to);
    if (text.isEmpty()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

int TextLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TextLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const qsizetype start = m_rows.at(index.row());
    if (role == StartRole) return int(start);
    if (role != LineRole) return {};
    const qsizetype next =
        index.row() + 1 < m_rows.size() ? m_rows.at(index.row() + 1) : m_text.size();
    // Reads through at(): a write access would copy the whole shared text.
    qsizetype end = std::min(next, m_text.size());
    if (end > start && m_text.at(end - 1) == u'\n') --end;
    if (end > start && m_text.at(end - 1) == u'\r') --end;
    return m_text.mid(start, end - start);
}

QHash<int, QByteArray> TextLinesModel::roleNames() const {
    return {{LineRole, "line"}, {StartRole, "start"}};
}
