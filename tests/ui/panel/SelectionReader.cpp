// Prints the X server's primary selection as another program on the desktop reads it: a client
// of its own, asking the owner through the server.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QByteArray text = QGuiApplication::clipboard()->text(QClipboard::Selection).toUtf8();
    QFile out;
    return out.open(stdout, QIODevice::WriteOnly) && out.write(text) == text.size() ? 0 : 1;
}
