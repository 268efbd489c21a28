#pragma once
// The larger request and reply fixtures of the tests, kept as files in tests/data/ and read from
// the source tree when the test runs. What a test compares with such a file goes through
// support/golden.h.
#include "platform/json.h"
#include "support/golden.h"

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
    QFile file(dataPath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("test data file not found: %s", qPrintable(file.fileName()));
    return file.readAll();
}

// The rows of a list as QML reads them, one object per row with its roles by name in the order
// the model numbers them; a role holding an object (a payment row's amount field) is left out.
// Compared with a file under tests/data/ (VELK_COMPARE_GOLDEN_JSON).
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

} // namespace velk::test
