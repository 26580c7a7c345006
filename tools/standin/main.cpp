// removebg-standin: a local stand-in of the background-removal service, so the tool can be
// tried (and tested end to end) without the real service. Listens on 127.0.0.1 only.
#include "keyout.h"
#include "standin_server.h"

#include "ulibrary/syscomm_picture.h"

#include <QString>

#include <vips/vips8>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

void usage(std::ostream &out)
{
    out << "usage: removebg-standin [--port N]\n"
           "Stands in for the background-removal service on http://127.0.0.1:N/ (default "
           "8765;\n0 picks a free port). The first border colour of each picture becomes "
           "transparent.\n";
}

} // namespace

int main(int argc, char **argv)
{
    int port = 8765;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        }
        if (arg == "--port" && i + 1 < argc) {
            char *end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) {
                std::cerr << "removebg-standin: invalid port " << argv[i] << '\n';
                return 2;
            }
            port = int(value);
            continue;
        }
        usage(std::cerr);
        return 2;
    }

    // Block the stop signals before any thread starts (the picture library starts some of its
    // own), so every thread inherits the mask; one thread waits for them and stops the server
    // in an orderly way.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The tool's own start of the picture library: no operation cache (a long-running server
    // must not keep old pictures) and no decoders but those of the accepted formats.
    if (QString reason; !syscomm::initLibraries(&reason)) {
        std::cerr << "removebg-standin: " << reason.toStdString() << '\n';
        return 1;
    }
    standin::collectPictureWarnings();

    standin::StandinServer server(std::cerr);
    const int bound = server.bind(port);
    if (bound <= 0) {
        std::cerr << "removebg-standin: cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    std::cout << "removebg-standin: listening on http://127.0.0.1:" << bound << "/" << std::endl;

    std::thread waiter([&server, &stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    server.listen();
    // listen() only returns once stopped; if it ended for another reason, wake the waiter.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    vips_shutdown();
    return 0;
}
