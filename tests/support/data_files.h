#pragma once
// The larger request and reply fixtures of the tests, kept as files in tests/data/. A test
// program that reads one lists it in its CMakeLists.txt (qt_add_resources, prefix "/data").
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace velk::test {

// The bytes of tests/data/<name>; a file that is not there stops the program.
inline QByteArray dataFile(const QString &name)
{
    QFile file(QStringLiteral(":/data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("test data file not built in: %s", qPrintable(name));
    return file.readAll();
}

} // namespace velk::test
