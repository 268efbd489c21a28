/*
 * Reads the configuration rows of the signed-in organization and of organization 0 page by page,
 * picks one, fetches the provider it points to and publishes both in shared session fields.
 * Results stay in locals until the last request is done; the fields are then written in one
 * stretch without a co_await, after a check that the session is still the same. A failed request
 * is logged and leaves the fields as the reset at the start put them.
 */
#include "api/fe_session.h"

#include "api/endpoints.h"
#include "api/log.h"
#include "api/server_page.h"
#include "api/session.h"
#include "platform/http.h"
#include "platform/iso_date.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const QString kTag = u"FE"_s;
const QString kWarning = u"WARNING"_s;

// Carries a refused request to the catch in loadFESession; a status of 500 on the first read is
// logged as "Bad state: FE config HTTP 500".
struct FEFailure : std::runtime_error {
    explicit FEFailure(const QString &text) : std::runtime_error(("Bad state: " + text).toStdString()) {}
};

// Missing and blank text both give none, so a caller gets either real content or nothing: "  ABC "
// gives "ABC", "   " gives none.
std::optional<QString> trimmedText(const Json &row, std::string_view key)
{
    const auto t = jsonAsText(row, key);
    if (!t)
        return std::nullopt;
    const QString s = t->trimmed();
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

} // namespace

std::optional<Json> selectFEConfig(const Json &rows, qint64 organizationId)
{
    if (!rows.is_array())
        return std::nullopt;
    // Points into `rows`, which outlives the list; the chosen row is copied only on return.
    struct Kept {
        const Json *row;
        qint64 org;
        qint64 id;
    };
    std::vector<Kept> kept;
    for (const auto &row : rows) {
        const Json *orgValue = member(row, "AD_Org_ID");
        const auto org = orgValue ? jsonRefId(*orgValue) : std::nullopt;
        if (!org || (*org != organizationId && *org != 0))
            continue;
        const Json *idValue = member(row, "id");
        // A row without a readable id counts as id 0 and so sorts ahead of positive ids of the
        // same organization.
        kept.push_back({&row, *org, (idValue ? jsonRefId(*idValue) : std::nullopt).value_or(0)});
    }
    if (kept.empty())
        return std::nullopt;
    // The organization's own rows come before the shared ones of organization 0, then the lowest
    // id wins. For organization 11, the rows (org 0, id 5), (org 11, id 9) and (org 11, id 7) sort
    // as 7, 9, 5, and 7 is taken.
    std::stable_sort(kept.begin(), kept.end(), [organizationId](const Kept &a, const Kept &b) {
        const bool aOwn = a.org == organizationId, bOwn = b.org == organizationId;
        if (aOwn != bOwn)
            return aOwn;
        return a.id < b.id;
    });
    const Kept &choice = kept.front();
    // Counts only rows of the chosen organization, so one own row beside one shared row gives no
    // warning.
    const auto sameOrg = std::count_if(kept.begin(), kept.end(), [&](const Kept &k) { return k.org == choice.org; });
    if (sameOrg > 1)
        CurrentLogMessage::add(u"Multiple FE configurations for organization "_s + QString::number(choice.org)
                                   + u"; selecting lowest ID."_s,
                               kTag, kWarning);
    return *choice.row;
}

QCoro::Task<void> loadFESession()
{
    // The value the counter must have after the reset on the next line, which therefore has to
    // raise it by exactly one. Another reset during the requests moves it on and voids this run.
    const qint64 generation = feSessionGeneration + 1;
    SessionReset::atFESession();
    // Copies, because the shared token fields can change while a request is awaited; the check
    // before publishing compares against them.
    const auto organization = Token::organizationId;
    const auto token = Token::auth;
    if (!organization || !token)
        co_return;
    const http::Headers headers = {{"Authorization", token->toUtf8()}, {"Content-Type", http::kJsonUtf8}};
    try {
        Json rows = Json::array();
        qint64 skip = 0;
        for (;;) {
            const http::Query query = {{u"$filter"_s, u"AD_Org_ID eq %1 OR AD_Org_ID eq 0"_s.arg(*organization)},
                 {u"$select"_s, u"AD_Org_ID,FE_PAC_ID"_s},
                 {u"$orderby"_s, u"FE_PAC_Config_ID"_s},
                 {u"$top"_s, QString::number(kServerPageRows)},
                 {u"$skip"_s, QString::number(skip)}};
            auto r = co_await http::get(
                EndPoints::base() + u"/api/v1/models/FE_PAC_Config"_s, headers, query,
                feRequestTimeoutMs);
            if (r.status != 200)
                throw FEFailure(u"FE config HTTP "_s + QString::number(r.status));
            const Json page = r.json();
            const Json *records = member(page, "records");
            const qsizetype length = records && records->is_array() ? qsizetype(records->size()) : 0;
            if (length > 0)
                for (const auto &rec : *records)
                    rows.push_back(rec);
            const Json *rowCount = member(page, "row-count");
            // Without a numeric row-count the total is what has been read so far, which ends the
            // loop after this page.
            const qint64 total = rowCount && rowCount->is_number() ? qint64(rowCount->get<double>()) : qint64(rows.size());
            if (length == 0 || qint64(rows.size()) >= total)
                break;
            // Advances by the rows received, not by the page size asked for, so a server that
            // sends shorter pages loses none.
            skip += length;
        }
        const auto chosen = selectFEConfig(rows, *organization);
        if (!chosen)
            co_return;
        const Json *pacValue = member(*chosen, "FE_PAC_ID");
        const auto pacId = pacValue ? jsonRefId(*pacValue) : std::nullopt;
        Json provider = Json::object();
        if (pacId) {
            const http::Query query = {{u"$filter"_s, u"FE_PAC_ID eq "_s + QString::number(*pacId)},
                                         {u"$select"_s, u"FE_LegalName,TaxID,FE_Resolution,FE_ResolutionDate"_s}};
            auto r = co_await http::get(EndPoints::fePAC(), headers, query,
                                        feRequestTimeoutMs);
            if (r.status != 200)
                throw FEFailure(u"FE PAC HTTP "_s + QString::number(r.status));
            const Json body = r.json();
            const Json *records = member(body, "records");
            if (records && records->is_array() && !records->empty())
                provider = records->front();
        }
        // Has to stay after the last co_await: a run overtaken by a reset, another sign-in or
        // another organization must not overwrite the newer state.
        if (feSessionGeneration != generation || Token::auth != token || Token::organizationId != organization)
            co_return;
        hasFEConfig = true;
        const Json *idValue = member(*chosen, "id");
        fePacConfigId = idValue ? jsonRefId(*idValue) : std::nullopt;
        const Json *orgValue = member(*chosen, "AD_Org_ID");
        feOrgId = orgValue ? jsonRefId(*orgValue) : std::nullopt;
        fePacId = pacId;
        // A configuration without a provider still counts as one; only the legal texts are left
        // untouched.
        if (pacId) {
            fePacLegalName = trimmedText(provider, "FE_LegalName");
            fePacTaxId = trimmedText(provider, "TaxID");
            fePacResolution = trimmedText(provider, "FE_Resolution");
            const auto date = jsonString(provider, "FE_ResolutionDate");
            fePacResolutionDate = date ? parseIsoDateTime(*date) : std::nullopt;
        }
    } catch (const std::exception &e) {
        CurrentLogMessage::add(QString::fromUtf8(e.what()), kTag, kWarning);
    }
}

} // namespace velk
