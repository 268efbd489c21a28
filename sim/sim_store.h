#pragma once
// The simulated server's rows, kept in memory, indexed by id, with an undo log for transactions.
#include "sim_schema.h"

#include <QDateTime>
#include <QTimeZone>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velksim {

class Database;

// One record: its id, UUID and one cell per column of the definition (null when empty).
// Cells hold the stored form: ids for references and images, codes for lists, booleans,
// numbers as stored, texts, "yyyy-MM-dd" dates and epoch milliseconds for date-times.
struct Row {
    qint64 id = 0;
    std::string uid;
    std::vector<Json> cells;
    const Json &cell(int column) const { return cells[size_t(column)]; }
};

class Table {
public:
    Table(Database &db, const TableDef &def);

    const TableDef &def() const { return m_def; }
    const std::string &name() const { return m_def.name; }

    // --- fixtures: values in the stored form above (a reference may also be {"id":n}, a
    // date-time an ISO text). Columns left out take the table's defaults. "id" and "uid" may be given.
    qint64 insert(const Json &values);
    bool update(qint64 id, const Json &values);
    bool remove(qint64 id);
    // {"id","uid", every non-null column in stored form}; none when there is no such row.
    std::optional<Json> get(qint64 id) const;
    std::vector<Json> all() const;
    // Replaces every row.
    void setRecords(const std::vector<Json> &records);
    // Reserves and gives the next id of the table.
    qint64 nextId();
    size_t size() const { return m_rows.size(); }

    // --- engine ---
    Row *find(qint64 id);
    const Row *find(qint64 id) const;
    const Row *findByUid(std::string_view uid) const;
    // Rows in id order.
    const std::vector<std::unique_ptr<Row>> &rows() const { return m_rows; }
    // Changes below are logged when a transaction is open.
    Row &insertRow(std::unique_ptr<Row> row);
    void setCells(Row &row, const std::vector<std::pair<int, Json>> &changes);
    void removeRow(qint64 id);
    // Builds a complete row from stored-form values and the defaults (not inserted).
    std::unique_ptr<Row> makeRow(const Json &values);
    // Bumped by every change; caches compare it.
    quint64 revision() const { return m_revision; }

    // Rows that hold `id` in column `column` (ids, references), in id order; cached.
    const std::vector<const Row *> &withValue(int column, qint64 id) const;
    // An ordering (or the rows that match a query, in order) cached under a signature until the
    // table changes; a few dozen signatures are kept.
    const std::vector<const Row *> *cachedOrder(const std::string &signature) const;
    void storeOrder(const std::string &signature, std::vector<const Row *> order) const;
    // A sort order as positions in rows(), cached the same way.
    const std::vector<quint32> *cachedPositions(const std::string &signature) const;
    void storePositions(const std::string &signature, std::vector<quint32> positions) const;

private:
    friend class Database;
    void touch();
    void restoreRow(std::unique_ptr<Row> row);
    std::unique_ptr<Row> detachRow(qint64 id);

    Database &m_db;
    const TableDef &m_def;
    std::vector<std::unique_ptr<Row>> m_rows;
    std::unordered_map<qint64, Row *> m_byId;
    qint64 m_nextId = 1000000;
    quint64 m_revision = 0;

    struct ValueIndex {
        quint64 revision = ~0ull;
        std::unordered_map<qint64, std::vector<const Row *>> rows;
    };
    mutable std::map<int, ValueIndex> m_indexes;
    struct Order {
        quint64 revision;
        std::vector<const Row *> rows;
    };
    mutable std::unordered_map<std::string, Order> m_orders;
    struct Positions {
        quint64 revision;
        std::vector<quint32> positions;
    };
    mutable std::unordered_map<std::string, Positions> m_positions;
    // Column defaults and fixture defaults in stored form, worked out once.
    std::vector<std::pair<int, Json>> m_defaults;
    int m_defaultsGeneration = -1;
};

class Database {
public:
    Database();
    ~Database();

    Schema &schema() { return m_schema; }
    const Schema &schema() const { return m_schema; }
    // Creates an empty table for every table of the schema that has none yet.
    void createTables();

    Table *table(std::string_view name); // case-insensitive; null when unknown
    const Table *table(std::string_view name) const;

    // A view: rows rebuilt by `build` whenever one of the source tables changed.
    void defineView(const std::string &view, std::vector<std::string> sources, std::function<void(Database &, Table &)> build);
    // Rebuilds the view behind `table` when its sources changed; no-op for plain tables.
    void refresh(Table &table);

    // Values that fixtures and seed rows take when they leave a column out.
    void setFixtureDefaults(Json defaults)
    {
        m_fixtureDefaults = std::move(defaults);
        ++m_defaultsGeneration;
    }
    const Json &fixtureDefaults() const { return m_fixtureDefaults; }

    std::function<QDateTime()> clock;
    qint64 nowMs() const;

    // --- transactions: everything changed after begin() can be undone ---
    size_t begin();
    void commit(size_t mark);
    void rollback(size_t mark);
    bool inTransaction() const { return m_depth > 0; }

    // The stored form of a value given by a fixture or a seed file (lenient).
    Json storedValue(const ColumnDef &column, const Json &value) const;
    // The display text of a row, as a reference's "identifier".
    std::string identifier(const Table &table, const Row &row, int depth = 0) const;
    // Text forms of the server's zone: "yyyy-MM-ddTHH:mm:ss-05:00" (the zone's offset at that
    // instant).
    static std::string formatDateTime(qint64 ms);
    // The server's zone, for every simulator of the process: Panama's fixed UTC-5 unless a test
    // puts it in another (one that keeps daylight saving); an invalid zone puts Panama's back.
    static void setServerZone(const QTimeZone &zone);
    // Reads "yyyy-MM-dd", "yyyy-MM-dd[T ]HH:mm[:ss[.zzz]][Z|±hh:mm]"; local times are the server's.
    static std::optional<qint64> parseDateTime(std::string_view text);
    static std::optional<std::string> parseDate(std::string_view text);

private:
    friend class Table;
    struct Undo {
        enum Kind { Inserted, Changed, Removed } kind;
        Table *table;
        qint64 id;
        std::unique_ptr<Row> saved;
    };
    void log(Undo undo);

    Schema m_schema;
    std::map<std::string, std::unique_ptr<Table>> m_tables;
    struct View {
        std::vector<std::string> sources;
        std::function<void(Database &, Table &)> build;
        std::vector<quint64> seen;
        bool building = false;
    };
    std::map<std::string, View> m_views;
    Json m_fixtureDefaults = Json::object();
    int m_defaultsGeneration = 0;
    std::vector<Undo> m_undo;
    int m_depth = 0;
};

// Opens a transaction that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Database &db) : m_db(db), m_mark(db.begin()) {}
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback(m_mark);
    }
    void commit()
    {
        m_db.commit(m_mark);
        m_done = true;
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    Database &m_db;
    size_t m_mark;
    bool m_done = false;
};

} // namespace velksim
