// Kestrova Utility: the program's entry point.

#include "app/program.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return Kestrova::Utility::RunProgram(app);
}
