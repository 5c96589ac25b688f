#include <QApplication>

#include "window/OrlamereApp.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    OrlamereApp orlamere;
    return orlamere.run();
}
