// The program: the one application object and the platform's start of it.
#include <QApplication>
#include <cstdio>
#include <string>

#include "app/qt/hopapp.h"
#include "res/resources.h"

namespace {

CHopApp theApp;

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The resources are built into the program; they are unreadable only in a broken build.
    std::string error;
    if (GetResourceScript(&error) == nullptr) {
        std::fprintf(stderr, "%s: the program's resources are unreadable: %s\n",
                     GetApplicationTitle().toLocal8Bit().constData(), error.c_str());
        return 1;
    }
    theApp.InitInstance();
    return 0;
}
