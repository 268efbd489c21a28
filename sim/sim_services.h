#pragma once
// The smaller services of the simulated server: the transactional batch and the chart data.
#include "sim_store.h"

#include <string>

namespace velksim {

class Simulator;
struct RouteRequest;

// POST /api/v1/batch: the elements run one after the other through the simulator's routes.
Reply runBatch(Simulator &sim, const RouteRequest &request);

// GET /api/v1/charts/{id}/data, from the completed sales invoices.
Reply chartData(Database &db, const RouteRequest &request);

// JSON text with every number written as the server's runtime writes a double: "1000123.0",
// "95.5", "1.0000001E7".
std::string doubleNumbersJson(const Json &value);
// One double in that form.
std::string javaDouble(double value);

} // namespace velksim
