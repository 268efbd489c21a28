#pragma once
// The larger request and reply fixtures of the tests, kept as files in tests/data/. A test
// program that reads one lists it in its CMakeLists.txt (qt_add_resources, prefix "/data").
#include "platform/json.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <algorithm>

namespace velk::test {

// The bytes of tests/data/<name>; a file that is not there stops the program.
inline QByteArray dataFile(const QString &name)
{
    QFile file(QStringLiteral(":/data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("test data file not built in: %s", qPrintable(name));
    return file.readAll();
}

// The rows of a list as QML reads them, one object per row with its roles by name in the order
// the model numbers them; a role holding an object (a payment row's amount field) is left out.
// Compared with a file under tests/data/.
inline Json rowsAsJson(const QAbstractItemModel &model)
{
    const QHash<int, QByteArray> names = model.roleNames();
    QList<int> roles = names.keys();
    std::sort(roles.begin(), roles.end());
    Json rows = Json::array();
    for (int i = 0; i < model.rowCount(); ++i) {
        Json row = Json::object();
        for (int role : roles) {
            const QVariant value = model.index(i, 0).data(role);
            if (!(value.metaType().flags() & QMetaType::PointerToQObject))
                row[names.value(role).toStdString()] = fromVariant(value);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The same rows kept in tests/data/<file>, laid out alike to compare as text.
inline QString goldenRows(const QString &file)
{
    return qstr(Json::parse(dataFile(file).toStdString()).dump(1));
}

} // namespace velk::test
