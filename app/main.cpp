#include <QApplication>

#include "app/time_clock.h"

int main(int argc, char** argv) {
    // The program takes no command line: the toolkit sees only the program's name.
    (void)argc;
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    qtc::runTimeClock();
}
