// The baseline of the start-up benchmark: a minimal Qt Widgets program that shows one window
// of the client's first size.
#include "first_paint.h"

#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ostrel::bench::FirstPaint firstPaint(application);
    QWidget window;
    window.resize(1180, 760);
    window.show();
    return application.exec();
}
