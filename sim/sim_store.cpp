/*
 * Keeps table rows in memory in id order and lets changes to them be undone. Values are converted
 * by storedValue in makeRow and update; insertRow, setCells and removeRow then change the table
 * and log how to reverse it. begin marks a place in that log, and rollback works backwards to the
 * mark through detachRow and restoreRow, which log nothing themselves. These changes bump the
 * table's revision, which value indexes, cached orders and views compare to see whether they are
 * out of date. The schema must be filled before createTables makes the tables.
 */
#include "sim_store.h"

#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velksim {

namespace {

// Panama keeps UTC-5 all year; the server writes its local times with its zone's offset at
// each instant. A test may put it in a zone that keeps daylight saving.
QTimeZone &zoneSetting()
{
    // The offset counts seconds east of UTC, here -18000. The one static object is what
    // setServerZone overwrites.
    static QTimeZone zone(-5 * 3600);
    return zone;
}

QTimeZone serverZone()
{
    return zoneSetting();
}

// A version 5 UUID is a hash of this namespace and a name, so another value here would change each
// uid that makeRow derives.
const QUuid kSeedNamespace(QStringLiteral("{6f1d2b7c-7a43-4e63-9a5e-8f0c1f9f5a11}"));

// Reads an id leniently: a finite fraction is cut towards zero (7.9 gives 7), the text " 42 "
// gives 42 and an object is read through its "id", at any depth. Text such as "4.5", booleans and
// null give nothing.
std::optional<qint64> integerOf(const Json &v)
{
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d))
            return qint64(std::trunc(d));
        return std::nullopt;
    }
    if (v.is_string()) {
        bool ok = false;
        const qint64 n = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    if (v.is_object() && v.contains("id"))
        return integerOf(v["id"]);
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------- Table

Table::Table(Database &db, const TableDef &def)
    : m_db(db), m_def(def)
{
}

void Table::touch()
{
    ++m_revision;
}

Row *Table::find(qint64 id)
{
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

const Row *Table::find(qint64 id) const
{
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

// Scans the rows in id order, so the cost grows with the table and the lowest id wins if a uid
// occurs twice.
const Row *Table::findByUid(std::string_view uid) const
{
    for (const auto &r : m_rows)
        if (r->uid == uid)
            return r.get();
    return nullptr;
}

// The counter is not part of the undo log: a number given out stays used after a rollback or when
// its row is never inserted.
qint64 Table::nextId()
{
    return m_nextId++;
}

std::unique_ptr<Row> Table::makeRow(const Json &values)
{
    if (!values.is_object())
        throw std::invalid_argument("a record of " + m_def.name + " must be an object");
    // The table starts at generation -1 and the database at 0, so the first call builds the list;
    // after that only setFixtureDefaults makes it stale.
    if (m_defaultsGeneration != m_db.m_defaultsGeneration) {
        m_defaults.clear();
        for (size_t i = 0; i < m_def.columns.size(); ++i)
            if (!m_def.columns[i].defaultValue.is_null())
                m_defaults.emplace_back(int(i), m_db.storedValue(m_def.columns[i], m_def.columns[i].defaultValue));
        // These are appended after the column defaults, so they win when the list is copied into
        // the cells below. One set serves all tables, so names this table lacks are skipped rather
        // than refused.
        for (const auto &[k, v] : m_db.fixtureDefaults().items()) {
            const auto it = m_def.byLower.find(lowerAscii(k));
            if (it != m_def.byLower.end())
                m_defaults.emplace_back(it->second, m_db.storedValue(m_def.columns[size_t(it->second)], v));
        }
        m_defaultsGeneration = m_db.m_defaultsGeneration;
    }
    auto row = std::make_unique<Row>();
    row->cells.assign(m_def.columns.size(), Json());
    for (const auto &[c, v] : m_defaults)
        row->cells[size_t(c)] = v;
    for (const auto &[k, v] : values.items()) {
        if (k == "id" || k == "uid")
            continue;
        const int c = m_def.find(k);
        // The key is kept in Row::id and not in a cell; its value is read further down.
        if (c == kKeyColumn)
            continue;
        if (c < 0)
            throw std::invalid_argument(m_def.name + " has no column " + k);
        row->cells[size_t(c)] = m_db.storedValue(m_def.columns[size_t(c)], v);
    }
    // "id" goes before the key column, and a value that integerOf cannot read counts as not given.
    // With neither, the next number of the table is taken.
    std::optional<qint64> id;
    if (values.contains("id"))
        id = integerOf(values["id"]);
    if (!id && values.contains(m_def.keyColumn))
        id = integerOf(values[m_def.keyColumn]);
    row->id = id ? *id : nextId();
    // Without a given uid, the hash of "name:id" is used, so the same table and id get the same
    // uid at every run.
    if (values.contains("uid") && values["uid"].is_string())
        row->uid = values["uid"].get<std::string>();
    else if (m_def.hasUuid)
        row->uid = QUuid::createUuidV5(kSeedNamespace, QByteArray::fromStdString(m_def.name + ":" + std::to_string(row->id)))
                       .toString(QUuid::WithoutBraces)
                       .toStdString();
    if (m_def.createdCol >= 0 && row->cells[size_t(m_def.createdCol)].is_null())
        row->cells[size_t(m_def.createdCol)] = m_db.nowMs();
    // Copies the created time instead of reading the clock again, so a new row shows the same
    // instant in both columns.
    if (m_def.updatedCol >= 0 && row->cells[size_t(m_def.updatedCol)].is_null())
        row->cells[size_t(m_def.updatedCol)] = row->cells[size_t(m_def.createdCol >= 0 ? m_def.createdCol : m_def.updatedCol)];
    return row;
}

Row &Table::insertRow(std::unique_ptr<Row> row)
{
    // Checked before anything changes, so a refused duplicate leaves rows, counter and log as they
    // were.
    if (m_byId.count(row->id))
        throw std::invalid_argument(m_def.name + " already has a record " + std::to_string(row->id));
    const qint64 id = row->id;
    // Keeps nextId clear of ids given by hand: with the counter at 1000000, inserting 1000005
    // moves it to 1000006, while inserting 300 leaves it alone.
    if (id >= m_nextId)
        m_nextId = id + 1;
    Row *raw = row.get();
    restoreRow(std::move(row));
    m_db.log({Database::Undo::Inserted, this, id, nullptr});
    return *raw;
}

// Puts a row in its place without logging, for insertRow and for rollback. Rising ids are simply
// appended; others are placed by binary search, since detachRow relies on the order.
void Table::restoreRow(std::unique_ptr<Row> row)
{
    Row *raw = row.get();
    if (m_rows.empty() || m_rows.back()->id < raw->id) {
        m_rows.push_back(std::move(row));
    } else {
        auto it = std::lower_bound(m_rows.begin(), m_rows.end(), raw->id,
                                   [](const std::unique_ptr<Row> &r, qint64 id) { return r->id < id; });
        m_rows.insert(it, std::move(row));
    }
    // The pointer stays good when the vector grows or shifts, because only the unique_ptrs move
    // and not the rows they own.
    m_byId[raw->id] = raw;
    touch();
}

// Hands ownership of the row to the caller, or null when the id is unknown. It does not log, so
// rollback can use it to undo an insert.
std::unique_ptr<Row> Table::detachRow(qint64 id)
{
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), id,
                               [](const std::unique_ptr<Row> &r, qint64 v) { return r->id < v; });
    if (it == m_rows.end() || (*it)->id != id)
        return nullptr;
    std::unique_ptr<Row> out = std::move(*it);
    m_rows.erase(it);
    m_byId.erase(id);
    touch();
    return out;
}

void Table::setCells(Row &row, const std::vector<std::pair<int, Json>> &changes)
{
    // The whole row is copied before the first cell is written. Without an open transaction log
    // would drop the copy, so it is not made.
    if (m_db.inTransaction())
        m_db.log({Database::Undo::Changed, this, row.id, std::make_unique<Row>(row)});
    for (const auto &[c, v] : changes)
        row.cells[size_t(c)] = v;
    touch();
}

void Table::removeRow(qint64 id)
{
    auto detached = detachRow(id);
    // The log takes over the row, so a rollback can put the same object back. Outside a
    // transaction it is destroyed here, and pointers to it end with it.
    if (detached)
        m_db.log({Database::Undo::Removed, this, id, std::move(detached)});
}

qint64 Table::insert(const Json &values)
{
    return insertRow(makeRow(values)).id;
}

bool Table::update(qint64 id, const Json &values)
{
    Row *row = find(id);
    if (!row)
        return false;
    // Cell values are all converted before setCells runs, so an unknown column or an unreadable
    // value throws with no cell changed.
    std::vector<std::pair<int, Json>> changes;
    for (const auto &[k, v] : values.items()) {
        if (k == "id")
            continue;
        if (k == "uid") {
            row->uid = v.get<std::string>();
            continue;
        }
        const int c = m_def.find(k);
        if (c < 0)
            throw std::invalid_argument(m_def.name + " has no column " + k);
        changes.emplace_back(c, m_db.storedValue(m_def.columns[size_t(c)], v));
    }
    setCells(*row, changes);
    return true;
}

bool Table::remove(qint64 id)
{
    if (!find(id))
        return false;
    removeRow(id);
    return true;
}

std::optional<Json> Table::get(qint64 id) const
{
    const Row *row = find(id);
    if (!row)
        return std::nullopt;
    Json out = Json::object();
    out["id"] = row->id;
    if (!row->uid.empty())
        out["uid"] = row->uid;
    for (size_t i = 0; i < m_def.columns.size(); ++i)
        if (!row->cells[i].is_null())
            out[m_def.columns[i].name] = row->cells[i];
    return out;
}

std::vector<Json> Table::all() const
{
    std::vector<Json> out;
    out.reserve(m_rows.size());
    for (const auto &r : m_rows)
        out.push_back(*get(r->id));
    return out;
}

void Table::setRecords(const std::vector<Json> &records)
{
    // Removing from the end shifts no other rows. The removals and inserts are logged one by one,
    // so the old rows come back on rollback; outside a transaction, a record that throws leaves
    // only those inserted before it.
    while (!m_rows.empty())
        removeRow(m_rows.back()->id);
    for (const auto &r : records)
        insert(r);
}

const std::vector<const Row *> &Table::withValue(int column, qint64 id) const
{
    // A new index starts at revision ~0, which differs from a fresh table's 0, so it is built on
    // first use. Later any change to the table causes a full rebuild for the column asked for.
    // Callers must not keep the returned reference across a change.
    ValueIndex &index = m_indexes[column];
    if (index.revision != m_revision) {
        index.rows.clear();
        for (const auto &r : m_rows) {
            if (column == kKeyColumn) {
                index.rows[r->id].push_back(r.get());
                continue;
            }
            const Json &v = r->cells[size_t(column)];
            // Only integer cells are indexed, so rows with a null or a text in the column are
            // never found.
            if (v.is_number_integer())
                index.rows[v.get<qint64>()].push_back(r.get());
        }
        index.revision = m_revision;
    }
    static const std::vector<const Row *> none;
    const auto it = index.rows.find(id);
    return it == index.rows.end() ? none : it->second;
}

const std::vector<const Row *> *Table::cachedOrder(const std::string &signature) const
{
    // A stale entry counts as missing but stays in the map until storeOrder replaces or drops it.
    // The rows it points to may be gone, so the revision must be compared first.
    const auto it = m_orders.find(signature);
    if (it == m_orders.end() || it->second.revision != m_revision)
        return nullptr;
    return &it->second.rows;
}

void Table::storeOrder(const std::string &signature, std::vector<const Row *> order) const
{
    // Stale orders are dropped only once 32 are held. If all 32 are current, whichever comes first
    // in the hash map goes, not the oldest.
    if (m_orders.size() >= 32) {
        for (auto it = m_orders.begin(); it != m_orders.end();)
            it = it->second.revision != m_revision ? m_orders.erase(it) : std::next(it);
        if (m_orders.size() >= 32)
            m_orders.erase(m_orders.begin());
    }
    m_orders[signature] = Order{m_revision, std::move(order)};
}

const std::vector<quint32> *Table::cachedPositions(const std::string &signature) const
{
    const auto it = m_positions.find(signature);
    if (it == m_positions.end() || it->second.revision != m_revision)
        return nullptr;
    return &it->second.positions;
}

void Table::storePositions(const std::string &signature, std::vector<quint32> positions) const
{
    // Stale entries go at every store, so the map holds positions of the current revision only.
    for (auto it = m_positions.begin(); it != m_positions.end();)
        it = it->second.revision != m_revision ? m_positions.erase(it) : std::next(it);
    m_positions[signature] = Positions{m_revision, std::move(positions)};
}

// ---------------------------------------------------------------- Database

Database::Database()
{
    // nowMs reads the time through this member, so replacing it also sets the created and updated
    // times that makeRow fills in.
    clock = [] { return QDateTime::currentDateTimeUtc(); };
}

Database::~Database() = default;

void Database::createTables()
{
    // Tables that exist keep their rows, so this can be called again after the schema has grown.
    // Each Table holds a reference to its definition, which must stay in place as long as the
    // table.
    for (const TableDef *def : m_schema.tables())
        if (!m_tables.count(def->lower))
            m_tables[def->lower] = std::make_unique<Table>(*this, *def);
}

Table *Database::table(std::string_view name)
{
    const auto it = m_tables.find(lowerAscii(name));
    return it == m_tables.end() ? nullptr : it->second.get();
}

const Table *Database::table(std::string_view name) const
{
    const auto it = m_tables.find(lowerAscii(name));
    return it == m_tables.end() ? nullptr : it->second.get();
}

void Database::defineView(const std::string &view, std::vector<std::string> sources, std::function<void(Database &, Table &)> build)
{
    // Defining a view again replaces the old definition, and its empty seen list makes the next
    // refresh build it.
    m_views[lowerAscii(view)] = View{std::move(sources), std::move(build), {}, false};
}

void Database::refresh(Table &table)
{
    const auto it = m_views.find(table.def().lower);
    // The building flag ends the recursion when the build function, or a source it refreshes, asks
    // for this same view again.
    if (it == m_views.end() || it->second.building)
        return;
    View &v = it->second;
    std::vector<quint64> now;
    // Sources are refreshed first, so a change below a view of views reaches the top. An unknown
    // source counts as revision 0.
    for (const auto &s : v.sources) {
        Table *src = this->table(s);
        if (src)
            refresh(*src);
        now.push_back(src ? src->revision() : 0);
    }
    // A view without sources has two empty lists here, which are equal; the second test makes it
    // rebuild at every refresh instead of never.
    if (now == v.seen && !v.seen.empty())
        return;
    v.building = true;
    // A view's rows are not part of any transaction: they follow their sources.
    const int depth = m_depth;
    // At depth 0 log drops what the build inserts. The saved depth is put back afterwards, so an
    // open transaction carries on.
    m_depth = 0;
    table.m_rows.clear();
    table.m_byId.clear();
    v.build(*this, table);
    // Needed even when the build adds no row, because cached orders and indexes still point to the
    // rows just freed.
    table.touch();
    m_depth = depth;
    v.building = false;
    // These revisions were read before the build, so a source changed during it leads to another
    // rebuild at the next refresh.
    v.seen = now;
}

qint64 Database::nowMs() const
{
    return clock().toMSecsSinceEpoch();
}

// The mark is the length of the log, so transactions can nest: after three logged changes an inner
// one starts at 3 and its rollback leaves those three.
size_t Database::begin()
{
    ++m_depth;
    return m_undo.size();
}

void Database::commit(size_t)
{
    // An inner commit only lowers the depth. Its entries stay in the log so that the outer
    // transaction can still undo them.
    if (m_depth > 0 && --m_depth == 0)
        m_undo.clear();
}

void Database::rollback(size_t mark)
{
    // Newest first, since each entry restores the state just before its own change: for a row
    // inserted and then changed, the old cells come back first and then the row is detached.
    while (m_undo.size() > mark) {
        Undo u = std::move(m_undo.back());
        m_undo.pop_back();
        switch (u.kind) {
        case Undo::Inserted:
            u.table->detachRow(u.id);
            break;
        case Undo::Changed:
            // The saved copy is moved into the existing Row, so pointers to that row stay valid.
            if (Row *r = u.table->find(u.id)) {
                *r = std::move(*u.saved);
                u.table->touch();
            }
            break;
        case Undo::Removed:
            u.table->restoreRow(std::move(u.saved));
            break;
        }
    }
    if (m_depth > 0 && --m_depth == 0)
        m_undo.clear();
}

void Database::log(Undo undo)
{
    // Outside a transaction the entry, with any row saved in it, is destroyed on return.
    if (m_depth > 0)
        m_undo.push_back(std::move(undo));
}

Json Database::storedValue(const ColumnDef &column, const Json &v) const
{
    // Null passes for every column type; no check for required columns is made here.
    if (v.is_null())
        return Json();
    switch (column.type) {
    case ColumnType::Reference:
    case ColumnType::Image:
    case ColumnType::Integer: {
        const auto n = integerOf(v);
        if (!n)
            throw std::invalid_argument("column " + column.name + " takes an id, not " + v.dump());
        return *n;
    }
    case ColumnType::Number:
        if (v.is_number())
            return v;
        if (v.is_string()) {
            const std::string s = v.get<std::string>();
            bool ok = false;
            // Text without a point or exponent is tried as an integer first, which keeps large
            // values exact: "9007199254740993" would end in 2 as a double. Digits too long for 64
            // bits fall through to the double.
            if (s.find_first_of(".eE") == std::string::npos) {
                const qint64 n = QString::fromStdString(s).toLongLong(&ok);
                if (ok)
                    return n;
            }
            const double d = QString::fromStdString(s).toDouble(&ok);
            if (ok)
                return d;
        }
        throw std::invalid_argument("column " + column.name + " takes a number, not " + v.dump());
    case ColumnType::YesNo:
        if (v.is_boolean())
            return v;
        // Only "Y" and "true" give true; any other text, "y" included, gives false without an
        // error.
        if (v.is_string())
            return v == "Y" || v == "true";
        throw std::invalid_argument("column " + column.name + " takes a boolean, not " + v.dump());
    case ColumnType::String:
        if (v.is_string())
            return v;
        // Other values are kept as their JSON text, so the number 5 becomes "5".
        return v.dump();
    case ColumnType::List:
        if (v.is_object() && v.contains("id"))
            return v["id"];
        if (v.is_string())
            return v;
        throw std::invalid_argument("column " + column.name + " takes a list code, not " + v.dump());
    case ColumnType::Date: {
        if (v.is_string())
            if (const auto d = parseDate(v.get<std::string>()))
                return *d;
        throw std::invalid_argument("column " + column.name + " takes a date, not " + v.dump());
    }
    case ColumnType::DateTime: {
        // An integer is taken as epoch milliseconds already.
        if (v.is_number_integer())
            return v;
        if (v.is_string())
            if (const auto ms = parseDateTime(v.get<std::string>()))
                return *ms;
        throw std::invalid_argument("column " + column.name + " takes a date-time, not " + v.dump());
    }
    }
    return v;
}

std::string Database::identifier(const Table &table, const Row &row, int depth) const
{
    std::string out;
    const TableDef &def = table.def();
    for (int c : def.identifier) {
        const Json &v = row.cells[size_t(c)];
        if (v.is_null())
            continue;
        const ColumnDef &col = def.columns[size_t(c)];
        std::string part;
        switch (col.type) {
        case ColumnType::String:
        case ColumnType::Date:
            part = v.get<std::string>();
            break;
        case ColumnType::List: {
            // A code that the list does not know is shown as it is.
            const std::string *n = m_schema.listName(col.list, v.get<std::string>());
            part = n ? *n : v.get<std::string>();
            break;
        }
        case ColumnType::Reference:
        case ColumnType::Image: {
            const Table *ref = this->table(col.refTable);
            const Row *r = ref ? ref->find(v.get<qint64>()) : nullptr;
            // References are followed at depths 0, 1 and 2 only, which also ends the recursion
            // when rows refer to each other in a circle.
            if (r && depth < 3)
                part = identifier(*ref, *r, depth + 1);
            break;
        }
        case ColumnType::DateTime:
            part = formatDateTime(v.get<qint64>());
            break;
        case ColumnType::YesNo:
            part = v.get<bool>() ? "Y" : "N";
            break;
        default:
            part = v.dump();
        }
        // Skipping empty parts, such as a reference whose row is missing, avoids two separators in
        // a row.
        if (part.empty())
            continue;
        if (!out.empty())
            out += def.identifierSeparator;
        out += part;
    }
    return out;
}

void Database::setServerZone(const QTimeZone &zone)
{
    zoneSetting() = zone.isValid() ? zone : QTimeZone(-5 * 3600);
}

std::string Database::formatDateTime(qint64 ms)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, serverZone());
    // For UTC-5 the offset is -18000 seconds, so minutes is 300 and the text ends in "-05:00". The
    // sign is written separately because the division works on the absolute value.
    const int offset = t.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString()
        + QStringLiteral("%1%2:%3").arg(QString(QChar(offset < 0 ? u'-' : u'+'))).arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0')).toStdString();
}

std::optional<qint64> Database::parseDateTime(std::string_view text)
{
    QString s = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
    // Ten characters are read as a date alone and mean midnight in the server's zone: at UTC-5,
    // "2024-03-05" is 05:00 UTC that day.
    if (s.size() == 10) {
        const QDate d = QDate::fromString(s, Qt::ISODate);
        if (!d.isValid())
            return std::nullopt;
        return QDateTime(d, QTime(0, 0), serverZone()).toMSecsSinceEpoch();
    }
    if (s.size() > 10 && s[10] == QLatin1Char(' '))
        s[10] = QLatin1Char('T');
    QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    // Qt marks text without "Z" or an offset as local time. Its date and clock time are kept and
    // placed in the server's zone, so the result does not depend on the machine's zone.
    if (t.timeSpec() == Qt::LocalTime)
        t = QDateTime(t.date(), t.time(), serverZone());
    return t.toMSecsSinceEpoch();
}

std::optional<std::string> Database::parseDate(std::string_view text)
{
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
    if (s.size() < 10)
        return std::nullopt;
    // Only the first ten characters count and no zone is applied: "2024-03-05T23:30:00Z" gives
    // "2024-03-05".
    const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
    if (!d.isValid())
        return std::nullopt;
    return d.toString(Qt::ISODate).toStdString();
}

} // namespace velksim
