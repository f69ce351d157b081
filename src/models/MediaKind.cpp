/*
 * Sorts a file name into a media kind by looking its lower-cased extension up in a fixed table,
 * without opening the file.
 */
#include "models/MediaKind.h"

#include <QHash>

MediaKind::Value MediaKind::of(const QString& fileName) {
    static const QHash<QString, Value> known{
        {QStringLiteral("png"), image},  {QStringLiteral("jpg"), image},
        {QStringLiteral("jpeg"), image}, {QStringLiteral("gif"), image},
        {QStringLiteral("webp"), image}, {QStringLiteral("heic"), image},
        {QStringLiteral("bmp"), image},  {QStringLiteral("tiff"), image},
        {QStringLiteral("tif"), image},  {QStringLiteral("mp4"), video},
        {QStringLiteral("mov"), video},  {QStringLiteral("m4v"), video},
        {QStringLiteral("avi"), video},  {QStringLiteral("webm"), video},
        {QStringLiteral("mkv"), video},  {QStringLiteral("mp3"), audio},
        {QStringLiteral("m4a"), audio},  {QStringLiteral("wav"), audio},
        {QStringLiteral("aac"), audio},  {QStringLiteral("flac"), audio},
        {QStringLiteral("aiff"), audio}, {QStringLiteral("pdf"), pdf},
    };
    // The text after the last dot of the last path component.
    const QString name = fileName.section(u'/', -1);
    // Searching only the last component keeps folder dots out: "v1.2/README" has no extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) return inconnu;
    const QString extension = name.mid(dot + 1).toLower();
    if (extension.isEmpty()) return inconnu;
    // "a/B.JPG" gives image, "x.tar.gz" is looked up as "gz" and gives texte, as does ".bashrc";
    // "name." has already left as inconnu.
    return known.value(extension, texte);
}
