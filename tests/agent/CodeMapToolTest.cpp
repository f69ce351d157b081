/*
 * Runs the `carte` tool on small workspaces and checks its map of the source files: a heading per
 * file with its line count, then the declarations found in it, indented. carte() makes the call,
 * and blocks() turns the answer into a map keyed by heading, since the order of the files depends
 * on the file system. The tests pin which lines count as declarations, then the limits on files,
 * declarations and length, and last what stays out of the map.
 */
#include "WorkspaceToolFixture.h"

#include <QFile>
#include <QMap>

namespace {

// blocks() skips the head by its length, so this text must match the tool's to the character.
const QString mapHead = QStringLiteral("CARTE DU CODE — fichier puis « ligne: declaration » :\n");

class CodeMapTool : public WorkspaceToolFixture {
protected:
    ToolResult carte() {
        ToolCall call;
        call.tool = QStringLiteral("carte");
        return run(call);
    }

    // The map's blocks by file: the heading line and the declaration lines under it. The
    // files come in the order the file system lists them, so only each block is compared.
    static QMap<QString, QStringList> blocks(const QString& output) {
        QMap<QString, QStringList> byFile;
        QString current;
        // split keeps empty parts, so a line feed at the end of the output would add an empty
        // heading and fail the comparison.
        for (const QString& line : output.mid(mapHead.size()).split('\n')) {
            if (!line.startsWith(QStringLiteral("  "))) {
                current = line;
                // The empty entry keeps a file without declarations, such as vide.mjs, in the
                // result.
                byFile.insert(current, {});
            } else {
                byFile[current] << line;
            }
        }
        return byFile;
    }
};

} // namespace

TEST_F(CodeMapTool, MapsTheDeclarationsOfAMixedTree) {
    put("app.js", "import x from 'y';\n"
                  "export async function charger(url) {\n"
                  "  const total = 3;\n"
                  "    const rendu = () => 1;\n"
                  "}\n"
                  "let etat = {\n"
                  "export default function* suite() {}\n"
                  "var n = 4;\n");
    put("lib/outils.py", "import os\n\ndef lire(chemin):\n    pass\n\tclass Interne:\n");
    put("index.html", "<div id=\"scene\"></div>\n<script>\nfunction dessiner() {}\n</script>\n"
                      "  <canvas class=\"c\" id=\"toile\">\n<p id=\"\">vide</p>\n");
    put("Sources/Vue.swift", "public final class Vue {\n  private func dessine() {}\n"
                             "extension Vue {}\nstruct Point\n");
    put("types.TS", "export const api = async (x) => x;\n");
    put("vide.mjs", "");
    // Nothing from here on may reach the map: another file type, dependency and cache folders, a
    // hidden folder, a hidden file.
    put("README.md", "# function pasDuCode()\n");
    put("node_modules/lib/index.js", "function cache() {}\n");
    put("src/__pycache__/x.py", "def cache():\n");
    put(".cache/y.js", "function cache() {}\n");
    put(".cache.js", "function cache() {}\n");
    put("image.png", "\x89PNG");

    const ToolResult result = carte();
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.label, QString());
    ASSERT_TRUE(result.output.startsWith(mapHead)) << result.output.toStdString();
    // The count is the line feeds plus one: app.js has eight and gives 9. Its `const total = 3;`
    // and `var n = 4;` are left out, while an arrow function or an opened brace makes such a line
    // a declaration.
    const QMap<QString, QStringList> expected{
        {"app.js (9 lignes)",
         {"  2: export async function charger(url) {", "  4: const rendu = () => 1;",
          "  6: let etat = {", "  7: export default function* suite() {}"}},
        {"lib/outils.py (6 lignes)", {"  3: def lire(chemin):", "  5: class Interne:"}},
        {"index.html (7 lignes)",
         {"  1: <div id=\"scene\"></div>", "  5: <canvas class=\"c\" id=\"toile\">"}},
        {"Sources/Vue.swift (5 lignes)",
         {"  1: public final class Vue {", "  2: private func dessine() {}",
          "  3: extension Vue {}", "  4: struct Point"}},
        {"types.TS (2 lignes)", {"  1: export const api = async (x) => x;"}},
        {"vide.mjs (1 lignes)", {}},
    };
    EXPECT_EQ(blocks(result.output), expected);
}

TEST_F(CodeMapTool, LimitsFilesDeclarationsAndLength) {
    QByteArray many;
    for (int i = 1; i <= 50; ++i)
        many += "function f" + QByteArray::number(i) + "() {}\n";
    put("many.js", many);
    put("long.py", "def " + QByteArray(120, 'a') + "():\n");
    const QMap<QString, QStringList> map = blocks(carte().output);
    ASSERT_EQ(map.value("many.js (51 lignes)").size(), 40);
    EXPECT_EQ(map.value("many.js (51 lignes)").last(), QStringLiteral("  40: function f40() {}"));
    // The declaration is cut at 90 characters, its number not counted: the 4 of "def " and 86
    // letters.
    EXPECT_EQ(map.value("long.py (2 lignes)"),
              QStringList{QStringLiteral("  1: def ") + QString(86, QChar('a'))});

    for (int i = 0; i < 70; ++i)
        put(QStringLiteral("f/m%1.js").arg(i), many);
    const ToolResult full = carte();
    // Forty of these declarations take over 900 characters, so the 6000 run out after about six
    // such files, long before the limit of 60.
    EXPECT_EQ(full.output.size(), mapHead.size() + 6000);
    int headings = 0;
    for (int i = 0; i < 70; ++i)
        headings += int(full.output.contains(QStringLiteral("f/m%1.js (51 lignes)").arg(i)));
    EXPECT_GT(headings, 0);
    EXPECT_LE(headings, 60);
}

TEST_F(CodeMapTool, SixtyFilesAtMost) {
    for (int i = 0; i < 70; ++i)
        put(QStringLiteral("m%1.py").arg(i), "x = 1\n");
    // Sixty bare headings stay far below 6000 characters, so the limit on files alone decides
    // here.
    EXPECT_EQ(blocks(carte().output).size(), 60);
}

TEST_F(CodeMapTool, UnreadableFilesDoNotCount) {
    put("a.js", "function a() {}\n");
    // The byte \xe9 followed by a space is not valid UTF-8, and the link below leads out of the
    // workspace.
    put("latin1.js", "var \xe9 = 1;\n");
    QFile::link(QStringLiteral("/etc/hostname"), file("dehors.js"));
    EXPECT_EQ(blocks(carte().output).keys(), QStringList{QStringLiteral("a.js (2 lignes)")});
}

TEST_F(CodeMapTool, NothingToMapIsNoError) {
    put("node_modules/react/index.js", "function react() {}\n");
    put("photo.jpg", "\xff\xd8");
    put(".git/hooks/x.py", "def x():\n");
    const ToolResult result = carte();
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.output,
              QStringLiteral("Aucun fichier source a cartographier dans le workspace."));
}
