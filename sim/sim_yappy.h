#pragma once
// The Yappy QR payment service, on the simulator's own port under /yappy (where the demo's
// QVT_YappyConf points): device sessions, dynamic QR codes, transaction status and
// cancellation, in the service's wrapped envelope. What the real service leaves unknown is a
// setting.
#include "sim_store.h"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velksim {

class Simulator;
struct RouteRequest;

class YappyService {
public:
    // How the "authorization" header must carry the device token.
    enum class Authorization { Bare, Bearer, Either };
    // What opening a second session for a device that has one does.
    enum class SecondSession {
        ReplaceToken, // a new token; the earlier one stops working
        KeepBoth,     // a new token; the earlier one keeps working
        SameToken,    // the earlier token again
        Refuse,       // an error; the earlier token keeps working
    };
    struct Settings {
        Authorization authorization = Authorization::Bare;
        SecondSession secondSession = SecondSession::ReplaceToken;
        bool cancelPendingWorks = true; // cancelling a transaction that is still PENDING
    };

    struct Transaction {
        std::string id;
        std::string hash;     // what the QR code carries
        std::string groupId;  // the group's Value
        std::string deviceId;
        std::optional<std::string> orderId;
        double subTotal = 0, tax = 0, tip = 0, discount = 0, total = 0;
        std::string status = "PENDING"; // as last reported
        std::deque<std::string> script;  // the statuses the next status requests report, the last one repeating
        int polls = 0;
        int cancels = 0;
        bool settled = false;                  // paid and settled: a reversal is refused (YP-0014)
        std::optional<std::string> cancelCode; // forces the code of the next cancellations
    };

    explicit YappyService(Database &db) : m_db(db) {}

    Settings &settings() { return m_settings; }
    // The status scripts of the next transactions to be created, one per transaction, in order
    // (for example PENDING, PENDING, PENDING, COMPLETED). Without one a transaction stays PENDING.
    void scriptNext(std::vector<std::string> statuses);
    // Replaces the script of an existing transaction.
    void script(const std::string &transactionId, std::vector<std::string> statuses);
    Transaction *transaction(const std::string &id);
    const std::deque<Transaction> &transactions() const { return m_transactions; }
    // The device tokens that currently work.
    std::vector<std::string> liveTokens() const;

    // Installs the service's routes on the simulator (public routes: the service checks its own keys).
    void install(Simulator &sim);

private:
    struct DeviceSession {
        std::string token;
        std::string groupId;
        std::string deviceId;
        bool live = true;
    };
    // The group whose keys the request carries; none answers 401.
    std::optional<std::string> groupOf(const RecordedRequest &r, Reply &refusal) const;
    const DeviceSession *sessionOf(const RecordedRequest &r, const std::string &groupId, Reply &refusal) const;
    // The transaction of the path, once keys and device token are checked.
    Transaction *transactionOf(const RouteRequest &r, Reply &refusal);

    Reply openSession(const RouteRequest &r);
    Reply generate(const RouteRequest &r);
    Reply status(const RouteRequest &r);
    Reply cancel(const RouteRequest &r);

    Database &m_db;
    Settings m_settings;
    std::vector<DeviceSession> m_sessions;
    std::deque<Transaction> m_transactions;
    std::deque<std::vector<std::string>> m_nextScripts;
    int m_counter = 0;
};

} // namespace velksim
