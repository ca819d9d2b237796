// The program: the one application object and the platform's start of it.
#include <QApplication>

#include "app/qt/hopapp.h"

namespace {

CHopApp theApp;

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    theApp.InitInstance();
    return 0;
}
