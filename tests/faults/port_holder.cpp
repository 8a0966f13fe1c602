// Another program that holds a serial port: opens the device named on its
// command line as the windows do, says "held" (or why not) on its output,
// and keeps the port until its input closes.
#include <QCoreApplication>

#include <cstdio>

#include "SerialLink.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: port_holder DEVICE\n", stderr);
        return 2;
    }
    seqlink::SerialLink link;
    link.SetCommName(QString::fromLocal8Bit(argv[1]));
    try {
        link.Open();
    } catch (const seqlink::PortError& e) {
        std::printf("failed: %s\n", e.what());
        std::fflush(stdout);
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
