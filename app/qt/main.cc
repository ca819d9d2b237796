// SPDX-License-Identifier: MIT
// The program: the one application object and the platform's start of it.
#include <QApplication>
#include <cstdio>

#include "app/qt/hopapp.h"
#include "platform/thread.h"

namespace {

CHopApp theApp;

UINT EndAtOnce(void*) {
    return 0;
}

// TRUE when the process may start a thread. Qt starts threads of its own while it comes up (the
// X11 connection's event reader, the session bus's connection), and one that does not start
// costs it no more than a warning: it then waits for ever for that thread to answer, with no
// window shown. So the program tries one first, before Qt can get that far.
bool CanStartThreads() {
    platform::HTHREAD thread = nullptr;
    if (!platform::StartThread(EndAtOnce, nullptr, &thread)) {
        return false;
    }
    platform::JoinThread(thread, nullptr);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!CanStartThreads()) {
        std::fputs("lumivane: スレッドを開始できないため、起動できません。\n", stderr);
        return 1;
    }
    // The program has no command line. Qt would take options of its own from it (-reverse
    // mirrors the window, -qwindowtitle replaces its caption), so it gets the program's name
    // alone; it must outlive the application, which keeps a reference to the count.
    char name[] = "lumivane";
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : name, nullptr};
    int qtArgc = 1;
    QApplication application(qtArgc, qtArgv);
    // Docks and task bars tie the window to its launcher and icon by the desktop entry's name
    // (Wayland's application id, _KDE_NET_WM_DESKTOP_FILE on X11) or by the window's class,
    // which Qt takes from the application's name and the entry names in StartupWMClass.
    QCoreApplication::setApplicationName(QStringLiteral("lumivane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.corvatek.Lumivane"));
    theApp.InitInstance();
    return 0;
}
