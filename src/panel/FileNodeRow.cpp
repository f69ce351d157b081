/*
 * Turns a file's name, size and kind into the texts, icon symbol and menu entries of its tree row.
 * The functions keep no state between calls; menuEntries() builds on isPage() and on the media
 * kind of the path. The action strings it returns identify each choice, while the labels are only
 * for display.
 */
#include "panel/FileNodeRow.h"

#include "models/MediaKind.h"

#include <QFileInfo>

namespace FileNodeRow {

// Integer division drops the remainder: 1023 gives "1023 o", 1024 and 2047 both give "1 Ko", and
// 1048576 gives "1024 Ko".
QString sizeLabel(qint64 size) {
    if (size < 1024) return QString::number(size) + QStringLiteral(" o");
    return QString::number(size / 1024) + QStringLiteral(" Ko");
}

QString iconFor(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the part after the last dot counts, in lower case: "a.tar.GZ" gives "gz" and ".json"
    // gives "json". Without the test for a missing dot, mid(0) would return the whole name, and a
    // file called "md" would get the text icon.
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    struct Family {
        QStringList extensions;
        const char* symbol;
    };
    // Built on the first call and reused. The first family holding the extension wins, so an
    // extension belongs in one list only.
    static const QList<Family> families = {
        {{"swift", "js", "ts", "jsx", "tsx", "py", "rb", "go", "rs", "c", "h", "cpp", "java", "sh"},
         "chevron.left.forwardslash.chevron.right"},
        {{"json", "yaml", "yml", "toml", "plist"}, "curlybraces"},
        {{"md", "txt", "rst"}, "doc.text"},
        {{"html", "htm", "xml"}, "chevron.left.slash.chevron.right"},
        {{"css", "scss"}, "paintbrush"},
        {{"png", "jpg", "jpeg", "gif", "webp", "svg", "heic", "bmp", "tiff"}, "photo"},
        {{"mp4", "mov", "m4v", "avi", "webm", "mkv"}, "film"},
        {{"mp3", "m4a", "wav", "aac", "flac", "aiff"}, "waveform"},
        {{"pdf"}, "doc.richtext"},
    };
    // An empty extension, as in "Makefile" or "name.", goes straight to the generic icon, as an
    // unlisted one does after the search.
    if (!extension.isEmpty()) {
        for (const Family& family : families) {
            if (family.extensions.contains(extension)) return QString::fromLatin1(family.symbol);
        }
    }
    return QStringLiteral("doc");
}

bool isPage(const QString& name) {
    const QString lowered = name.toLower();
    // Both endings need their own test, since "a.html" does not end with ".htm".
    return lowered.endsWith(QLatin1String(".html")) || lowered.endsWith(QLatin1String(".htm"));
}

QString describeRequest(const QString& path) {
    return QStringLiteral("Lis ") + path +
           QStringLiteral(" et decris precisement ce qu'il contient.");
}

QString timelineRequest(const QString& path) {
    return QStringLiteral("Fais la chronologie de ") + path +
           QStringLiteral(" : ce qu'on voit et ce qu'on entend, avec les horodatages.");
}

QList<MenuEntry> menuEntries(const FileNode& node, bool canAsk, bool hasHistory) {
    // Default-built, so its label is empty, which is what marks a separator.
    const MenuEntry separator;
    const MenuEntry rename{QStringLiteral("Renommer"), QStringLiteral("rename")};
    const MenuEntry reveal{QStringLiteral("Reveler dans le gestionnaire de fichiers"),
                           QStringLiteral("reveal")};
    const MenuEntry remove{QStringLiteral("Supprimer"), QStringLiteral("delete"), true};
    // A folder gets a fixed menu; canAsk and hasHistory have no effect on it.
    if (node.isDirectory) {
        return {{QStringLiteral("Nouveau fichier ici"), QStringLiteral("newFile")},
                {QStringLiteral("Nouveau dossier ici"), QStringLiteral("newFolder")},
                separator,
                rename,
                reveal,
                separator,
                remove};
    }
    const MediaKind::Value kind = MediaKind::of(node.path);
    const bool media = kind == MediaKind::image || kind == MediaKind::video ||
                       kind == MediaKind::audio || kind == MediaKind::pdf;
    QList<MenuEntry> entries;
    // The separator is added inside this block, so a menu without requests does not begin with
    // one. A video with canAsk set starts with describe, timeline, separator, then openExternal;
    // an image has no timeline.
    if (canAsk && media) {
        entries << MenuEntry{QStringLiteral("Decrire ce fichier"), QStringLiteral("describe")};
        if (kind == MediaKind::video || kind == MediaKind::audio)
            entries << MenuEntry{QStringLiteral("Chronologie (quoi et quand)"),
                                 QStringLiteral("timeline")};
        entries << separator;
    }
    entries << MenuEntry{isPage(node.name) ? QStringLiteral("Ouvrir dans le navigateur")
                                           : QStringLiteral("Ouvrir avec l'app par defaut"),
                         QStringLiteral("openExternal")};
    entries << separator << rename << reveal;
    // Media files get no history entry even when hasHistory is true.
    if (hasHistory && !media)
        entries << separator
                << MenuEntry{QStringLiteral("Historique du fichier…"), QStringLiteral("history")};
    entries << separator << remove;
    return entries;
}

} // namespace FileNodeRow
