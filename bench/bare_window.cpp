// The reference for the application's start-up: a bare Qt Widgets window of the main window's
// size, shown as soon as the event loop runs.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.resize(1020, 740);
    window.show();
    return app.exec();
}
