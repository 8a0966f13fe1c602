// seqbench_seqctl LINK COUNT: status round trips through the device layer
// (the serial link and a request queue, as `seqctl korvel status 1` does
// them), from the request handed to the queue to the whole reply in hand.
// Also the open itself (for an rfc2217:// port, connecting and setting the
// server's line).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BusCodec.h"
#include "BusReplies.h"
#include "Request.h"
#include "RequestQueue.h"
#include "ResultValues.h"
#include "SerialLink.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: seqbench_seqctl LINK COUNT\n");
        return 2;
    }
    seqlink::SerialLink link;
    link.SetCommName(QString::fromLocal8Bit(argv[1]));
    QElapsedTimer opening;
    opening.start();
    try {
        link.Open();
    } catch (const seqlink::PortError& e) {
        std::fprintf(stderr, "seqbench_seqctl: %s: %s\n", argv[1], qPrintable(seqlink::EnglishWords(e.failure())));
        return 1;
    }
    const double openMs = double(opening.nsecsElapsed()) / 1e6;
    device::RequestQueue queue(link);
    const korvel::Bytes request = korvel::BusCodec::QueryStatus(1);
    const int count = std::max(1, std::atoi(argv[2]));
    std::vector<double> ms;
    QElapsedTimer clock;
    for (int i = 0; i < count; ++i) {
        clock.start();
        device::Request r(device::Bytes(request), korvel::BusReplies::AnswerTo(request), 1000, 1);
        QEventLoop loop;
        QObject::connect(&r, &device::Request::Finished, &loop, &QEventLoop::quit);
        queue.Submit(&r);
        if (!r.isFinished()) {
            loop.exec();
        }
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("rt_median_ms=%.3f rt_min_ms=%.3f rt_max_ms=%.3f open_ms=%.3f\n", ms[ms.size() / 2], ms.front(),
                ms.back(), openMs);
    return 0;
}
