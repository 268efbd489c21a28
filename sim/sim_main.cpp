// velk-sim: the simulated server as a process, for the demo.
#include "simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

// Exits with 2 for a bad option value and 1 when the port cannot be opened; otherwise the exit
// code is that of the event loop.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velk-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The simulated iDempiere REST server of the Velkanto demo."));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (default 8088)."),
                                  QStringLiteral("N"), QStringLiteral("8088"));
    QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Data: demo or large (default demo)."),
                                  QStringLiteral("name"), QStringLiteral("demo"));
    parser.addOption(portOption);
    parser.addOption(seedOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // The range is checked before the cast to quint16 below, which would turn 65536 into 0. Text
    // and negative numbers already fail in toUInt.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "velk-sim: --port takes a number from 0 to 65535\n");
        return 2;
    }
    const QString seedName = parser.value(seedOption);
    if (seedName != QLatin1String("demo") && seedName != QLatin1String("large")) {
        std::fprintf(stderr, "velk-sim: --seed takes demo or large\n");
        return 2;
    }
    QElapsedTimer timer;
    // Started before the simulator is built, so the time printed covers loading the seed data as
    // well as opening the port.
    timer.start();
    velksim::Simulator sim(seedName == QLatin1String("large") ? velksim::Seed::Large : velksim::Seed::Demo);
    if (sim.listen(quint16(port)) == 0) {
        std::fprintf(stderr, "velk-sim: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("velk-sim ready on %s (seed %s, loaded in %lld ms)\n", qPrintable(sim.baseUrl()), qPrintable(seedName),
                static_cast<long long>(timer.elapsed()));
    // Output to a pipe is buffered, so without the flush a program waiting for the ready line
    // might not see it while the event loop runs.
    std::fflush(stdout);
    return app.exec();
}
