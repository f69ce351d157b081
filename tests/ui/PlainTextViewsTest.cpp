/*
 * Scans the source text of the QML views, without running them, for elements and formats that
 * could show a string as markup. The files are read under KORVU_SOURCE_DIR, which must be a string
 * literal because it is joined to "/src" at compile time.
 */
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Every .qml file of the program's views.
QStringList viewFiles() {
    QStringList files;
    QDirIterator it(QStringLiteral(KORVU_SOURCE_DIR "/src"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

// Text from outside must never be read as markup: views show text through PlainText, and
// nothing asks for another text format.
TEST(PlainTextViewsTest, NoViewShowsTextThatCouldBeReadAsMarkup) {
    const QStringList files = viewFiles();
    // With no files the loop would check nothing and the test would pass.
    ASSERT_FALSE(files.isEmpty());
    // The character before the name may be neither a word character nor a dot, so "PlainText {"
    // does not match as "Text {".
    const QRegularExpression markupElement(
        QStringLiteral(R"((^|[^\w.])(Text|Label|TextEdit|TextArea)\s*\{)"));
    const QRegularExpression markupFormat(QStringLiteral(
        R"(textFormat\s*:\s*(Text|TextEdit)\.(RichText|StyledText|MarkdownText|AutoText))"));
    for (const QString& file : files) {
        QFile source(file);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << file.toStdString();
        const QString text = QString::fromUtf8(source.readAll());
        // These two files are exempt from the element rule only; the format rule below still
        // applies to them.
        const bool isPlainText = file.endsWith(QStringLiteral("/controls/PlainText.qml")) ||
                                 file.endsWith(QStringLiteral("/controls/SelectableText.qml"));
        if (!isPlainText) {
            const QRegularExpressionMatch element = markupElement.match(text);
            EXPECT_FALSE(element.hasMatch())
                << file.toStdString() << " uses " << element.captured(2).toStdString()
                << " instead of PlainText";
        }
        EXPECT_FALSE(markupFormat.match(text).hasMatch()) << file.toStdString();
    }
}

} // namespace
