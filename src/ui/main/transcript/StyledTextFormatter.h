#pragma once

#include "ui/main/transcript/LiveText.h"
#include "ui/main/transcript/StyledText.h"

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

/// Puts parsed styled text into a view's plain-text document: the characters go in as plain
/// text and each run's style is applied as a format, so nothing of the text is ever read as
/// markup. `source` is inline Markdown, or code to colour when `language` is set (`code` true).
/// A source too large to lay out whole shows its head and a line saying it is cut.
class StyledTextFormatter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY changed)
    /// A text to follow instead: the source is that text's, from now on.
    Q_PROPERTY(LiveText* live READ live WRITE setLive NOTIFY changed)
    Q_PROPERTY(bool code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY changed)
    Q_PROPERTY(qreal lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY changed)

public:
    // What a view lays out at most of its source; the rest is copied whole.
    static constexpr qsizetype shownLimit = 20000;

    using QObject::QObject;

    [[nodiscard]] QQuickTextDocument* document() const { return m_document; }
    void setDocument(QQuickTextDocument* document);
    [[nodiscard]] QString source() const { return m_source; }
    void setSource(const QString& source);
    [[nodiscard]] LiveText* live() const { return m_live; }
    void setLive(LiveText* live);
    [[nodiscard]] bool code() const { return m_code; }
    void setCode(bool code);
    [[nodiscard]] QString language() const { return m_language; }
    void setLanguage(const QString& language);
    [[nodiscard]] QColor linkColor() const { return m_linkColor; }
    void setLinkColor(const QColor& color);
    [[nodiscard]] qreal lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(qreal spacing);

    /// Writes `styled` into `document` as plain text with one format per run.
    static void apply(QTextDocument* document, const StyledText& styled, const QColor& linkColor,
                      qreal lineSpacing = 0);
    /// Turns `document`, which shows `shown` as `apply` wrote it, into `styled`: only the text
    /// from the first character whose text or look differs is written again, so a streamed
    /// answer costs the size of what it adds, not of what it holds.
    static void update(QTextDocument* document, const StyledText& shown, const StyledText& styled,
                       const QColor& linkColor);
    /// The link under a document position, http and https only.
    Q_INVOKABLE QString linkAt(int position) const;
    /// Opens a link of the text with the desktop's default application, a preview address as a
    /// file that leads to it.
    Q_INVOKABLE void openLink(const QString& link) const;

signals:
    void changed();

private:
    void refresh();

    QPointer<QQuickTextDocument> m_document;
    QString m_source;
    QPointer<LiveText> m_live;
    QMetaObject::Connection m_following;
    bool m_code = false;
    QString m_language;
    QColor m_linkColor;
    qreal m_lineSpacing = 0;
    StyledText m_styled;
    // The head last styled and its styles: a streamed text past its head styles it once, not
    // again at each piece.
    QString m_head;
    StyledText m_headStyled;
    // The document shows m_styled with the current link colour and spacing.
    bool m_shown = false;
};
