// The outcome rule every write follows: what a reply says, the keys kept on this terminal before
// a write leaves (also across a restart), and what a look-up by key proves.
#include "support/test_support.h"

#include "api/session.h"
#include "api/write_outcome.h"
#include "api/write_subjects.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include <algorithm>

using namespace velk;

namespace {

// A write whose records are the keys in `held`; asking fails while `reachable` is false.
struct FakeServer {
    QStringList held;
    bool reachable = true;
};
// Global because the look-up of kProbe captures nothing and reads it when it runs; init() puts it
// back to empty and reachable.
FakeServer g_server;

// Declared while the program starts, before any test, as keep() throws for an undeclared write.
// The look-up is a coroutine: it takes the key by value, so the key lives in the coroutine's
// frame, and it has no captures, which would live in the lambda object instead.
const KeyedWrite kProbe = declareWrite(QStringLiteral("probe"), [](QString key) -> QCoro::Task<std::optional<FoundRecord>> {
    // Throwing means the server gave no answer; returning nullopt means it answered that it has no
    // such record. The rule under test depends on keeping the two apart.
    if (!g_server.reachable)
        throw std::runtime_error("no answer");
    if (g_server.held.contains(key))
        co_return FoundRecord{QStringLiteral("Nº ") + key};
    co_return std::nullopt;
});

// Only the transport is set, so the outcome has to come from it and not from a status.
http::Response transportFailure(http::Transport kind)
{
    http::Response r;
    r.transport = kind;
    return r;
}

http::Response status(int code)
{
    http::Response r;
    r.status = code;
    return r;
}

} // namespace

// The data columns carry these types as Qt metatypes. The macro specialises a Qt template, so it
// has to stand outside any namespace.
Q_DECLARE_METATYPE(velk::WriteFate)
Q_DECLARE_METATYPE(velk::http::Response)

class TestWriteOutcome : public QObject {
    Q_OBJECT
private:
    // The time the code under test sees. One object runs all tests and rows, so a change made in
    // one stays for the next: compare with m_now or a copy of it, not with a fixed hour.
    QDateTime m_now = QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());

private slots:
    void init()
    {
        test::resetProfile();
        Base::url = QStringLiteral("http://server:8080");
        g_server = {};
        // The lambda reads m_now at each call, so a test moves time just by assigning it. It holds
        // this object's address, which is why cleanup() takes it out again.
        Clock::set([this] { return m_now; });
    }
    void cleanup() { Clock::reset(); }
    void cleanupTestCase() { test::removeProfile(); }

    void replySays_data()
    {
        QTest::addColumn<http::Response>("reply");
        QTest::addColumn<WriteFate>("outcome");
        QTest::newRow("created") << status(201) << WriteFate::Booked;
        QTest::newRow("ok") << status(200) << WriteFate::Booked;
        QTest::newRow("server refused (400)") << status(400) << WriteFate::Refused;
        QTest::newRow("session refused (401)") << status(401) << WriteFate::Refused;
        QTest::newRow("conflict (409)") << status(409) << WriteFate::Refused;
        // The one 4xx among these rows that proves nothing: the server gave up waiting, which does
        // not say what became of the write. The 5xx replies count the same way.
        QTest::newRow("request time-out (408)") << status(408) << WriteFate::Unknown;
        QTest::newRow("500") << status(500) << WriteFate::Unknown;
        QTest::newRow("502") << status(502) << WriteFate::Unknown;
        QTest::newRow("503") << status(503) << WriteFate::Unknown;
        QTest::newRow("504") << status(504) << WriteFate::Unknown;
        QTest::newRow("connection lost") << transportFailure(http::Transport::Lost) << WriteFate::Unknown;
        QTest::newRow("timed out") << transportFailure(http::Transport::TimedOut) << WriteFate::Unknown;
        QTest::newRow("reset") << transportFailure(http::Transport::Other) << WriteFate::Unknown;
        // A reply did arrive but could not be taken in, so the write may well have been booked.
        QTest::newRow("reply too large") << transportFailure(http::Transport::TooLarge) << WriteFate::Unknown;
        // With no connection, or no address to connect to, the request never reached a server, so
        // this and the next row are certain refusals.
        QTest::newRow("connection refused") << transportFailure(http::Transport::Refused) << WriteFate::Refused;
        QTest::newRow("host not found") << transportFailure(http::Transport::Unresolved) << WriteFate::Refused;
    }
    void replySays()
    {
        QFETCH(http::Response, reply);
        QFETCH(WriteFate, outcome);
        QCOMPARE(outcomeOfReply(reply), outcome);
    }

    void aFailureThrownSaysUnknownOnlyOnceTheRequestLeft()
    {
        // The second argument says whether the request had left. A lost connection is Unknown only
        // when it had; a refused connection or an absent token stays Refused even with true,
        // because the kind of failure already proves that nothing arrived.
        QCOMPARE(outcomeOfFailure(http::TransportFailure(http::Transport::Lost, {}), true), WriteFate::Unknown);
        QCOMPARE(outcomeOfFailure(http::TransportFailure(http::Transport::Lost, {}), false), WriteFate::Refused);
        QCOMPARE(outcomeOfFailure(http::TransportFailure(http::Transport::Refused, {}), true), WriteFate::Refused);
        QCOMPARE(outcomeOfFailure(http::MissingToken(), true), WriteFate::Refused);
    }

    // The key and the moment it left are on the terminal before it leaves, and stay across a
    // restart until its outcome is known.
    void aKeptWriteOutlivesARestart()
    {
        QVERIFY(std::ranges::count(declaredWrites(), QStringLiteral("probe")) == 1);
        const KeptWrite kept = WriteJournal::keep(kProbe, QStringLiteral("k-1"));
        QCOMPARE(kept.departedAt, m_now);
        // Plays the restart: what blocks() finds next must come from what was stored, not from the
        // object that keep() returned.
        Preferences::reset();
        const auto found = WriteJournal::blocks(QStringLiteral("k-1"));
        QVERIFY(found);
        QCOMPARE(found->write, QStringLiteral("probe"));
        QCOMPARE(found->departedAt, m_now);
        // The end of the window is counted from the departure, not from the moment the entry is
        // read back.
        QCOMPARE(found->lateUntil(), m_now.addMSecs(writeLateWindowMs));
        WriteJournal::settle(QStringLiteral("k-1"));
        QVERIFY(!WriteJournal::blocks(QStringLiteral("k-1")));
        QVERIFY(WriteJournal::kept().empty());
    }

    void aKeyThatCannotBeKeptStopsTheWrite()
    {
        Preferences::instance().setWriteFault(Preferences::WriteFault::ReadOnly);
        // keep() has to throw rather than return, since its caller sends the write once it
        // returns.
        QVERIFY_THROWS_EXCEPTION(std::exception, WriteJournal::keep(kProbe, QStringLiteral("k-2")));
        Preferences::instance().setWriteFault(Preferences::WriteFault::None);
        QVERIFY(!WriteJournal::find(QStringLiteral("k-2")));
        // The fault is lifted by now, so this exception is about the write not being declared and
        // not about storage.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, WriteJournal::keep(KeyedWrite{QStringLiteral("undeclared")}, QStringLiteral("k")));
    }

    // The same write sent again under its key, and the journal cannot take its new departure
    // (the disk full after its record was written): nothing is sent, and the first sending stays
    // kept as it was, with its record and what it sent; a key never kept before leaves nothing.
    void aWriteKeptAgainThatCannotBeStoredStaysKeptAsItWas()
    {
        // The fault is limited to this key, so the record and its detail can still be stored and
        // only the journal's step fails. That is the case where the new record must be taken back.
        const QString journal = QStringLiteral("writes_outcome_unknown"); // the journal's own entry
        const QDateTime first = m_now;
        WriteSubjects::keep(kProbe, QStringLiteral("k-3"), 7, Json{{"name", "first"}});
        // Half a minute later, so a departure overwritten by the failed sending would differ from
        // the first.
        m_now = m_now.addSecs(30);
        for (const auto fault : {Preferences::WriteFault::Full, Preferences::WriteFault::ReadOnly}) {
            Preferences::instance().setWriteFault(fault, journal);
            QVERIFY_THROWS_EXCEPTION(std::exception,
                                     WriteSubjects::keep(kProbe, QStringLiteral("k-3"), 8, Json{{"name", "second"}}));
            QVERIFY_THROWS_EXCEPTION(std::exception, WriteSubjects::keep(kProbe, QStringLiteral("k-4"), 9));
            Preferences::instance().setWriteFault(Preferences::WriteFault::None);
            const auto kept = WriteJournal::find(QStringLiteral("k-3"));
            QVERIFY(kept);
            QCOMPARE(kept->departedAt, first);
            // Record 7 and not 8: the failed sending must not leave its own subject beside the old
            // departure.
            QCOMPARE(WriteSubjects::recordOf(QStringLiteral("k-3")), std::optional<qint64>(7));
            QCOMPARE(WriteSubjects::detailOf(QStringLiteral("k-3")).value("name", ""), std::string("first"));
            QVERIFY(!WriteJournal::find(QStringLiteral("k-4")));
            QVERIFY(!WriteSubjects::recordOf(QStringLiteral("k-4")));
        }
        // the seam fails that key only: the next sending keeps its new departure
        WriteSubjects::keep(kProbe, QStringLiteral("k-3"), 8, Json{{"name", "second"}});
        QCOMPARE(WriteJournal::find(QStringLiteral("k-3"))->departedAt, m_now);
        QCOMPARE(WriteSubjects::recordOf(QStringLiteral("k-3")), std::optional<qint64>(8));
    }

    // Found: booked. Not found while the server may still commit it, or the server not asked:
    // unknown, still kept. Not found once the window has passed: refused, forgotten.
    void aLookUpProvesOnlyWhatItCan_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("minutesLater");
        QTest::addColumn<QString>("otherServer");
        QTest::addColumn<WriteFate>("outcome");
        QTest::newRow("found at once") << true << true << 0 << QString() << WriteFate::Booked;
        QTest::newRow("found after the window") << true << true << 30 << QString() << WriteFate::Booked;
        // Nine minutes is inside the window and eleven, in the next row, is past it, so
        // writeLateWindowMs has to lie between the two.
        QTest::newRow("not found within the window") << false << true << 9 << QString() << WriteFate::Unknown;
        QTest::newRow("not found after the window") << false << true << 11 << QString() << WriteFate::Refused;
        QTest::newRow("server not asked") << false << false << 30 << QString() << WriteFate::Unknown;
        // The server is the same in spite of capitals and a closing slash, so its "not found"
        // counts. In the row below another server gives that answer, which says nothing about
        // where the write was sent.
        QTest::newRow("another spelling of the server") << false << true << 30 << QStringLiteral("HTTP://Server:8080/")
                                                         << WriteFate::Refused;
        QTest::newRow("another server") << false << true << 30 << QStringLiteral("http://other:8080") << WriteFate::Unknown;
    }
    void aLookUpProvesOnlyWhatItCan()
    {
        QFETCH(bool, held);
        QFETCH(bool, reachable);
        QFETCH(int, minutesLater);
        QFETCH(QString, otherServer);
        QFETCH(WriteFate, outcome);
        const KeptWrite kept = WriteJournal::keep(kProbe, QStringLiteral("k-3"));
        if (held)
            g_server.held << QStringLiteral("k-3");
        g_server.reachable = reachable;
        // Changed only after keep(), so the entry belongs to the server set in init() while the
        // question goes to this one.
        if (!otherServer.isEmpty())
            Base::url = otherServer;
        m_now = m_now.addSecs(minutesLater * 60);
        const auto results = test::run(askAllKept({QStringLiteral("probe")}));
        QCOMPARE(results.size(), std::size_t(1));
        QCOMPARE(results.front().second.outcome, outcome);
        if (outcome == WriteFate::Booked)
            QCOMPARE(results.front().second.label, QStringLiteral("Nº k-3"));
        // Only an unknown outcome leaves the key kept; a look-up that proves the write booked or
        // refused forgets it by itself.
        QCOMPARE(bool(WriteJournal::find(QStringLiteral("k-3"))), outcome == WriteFate::Unknown);
        // Undoes the shift for the next row, as m_now is not set again by init(). The settle below
        // removes the entry that the Unknown rows still hold.
        m_now = QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());
        WriteJournal::settle(QStringLiteral("k-3"));
    }
};

VELK_TEST_MAIN(TestWriteOutcome)
#include "test_write_outcome.moc"
