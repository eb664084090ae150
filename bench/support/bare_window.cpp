// The start-up benchmark's baseline: a Qt Widgets program that shows one
// empty window of the terminal's default size and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
