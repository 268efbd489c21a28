#pragma once
// The simulator's data: the dictionary, the demo shop, the large catalogue for benchmarks.
#include "sim_store.h"

#include <QString>

namespace velksim::seeds {

// Tables, columns and lists (:/sim/seed/schema.json) and the views built from them.
void loadDictionary(Database &db);
// The demo shop (:/sim/seed/demo.json).
void loadDemo(Database &db);
// About 260 older sales orders (and a few purchase orders) behind the demo's order history, so
// that the history has many pages; added by loadDemo. Numbers lie outside every sequence.
void addOrderHistory(Database &db);
// About 250 countries besides Panamá (ids from 300) and five cities of Costa Rica (ids from
// 700); added by loadDemo.
void addCountries(Database &db);
// 50,000 more products (with prices on the current sales version and stock) and 20,000 more
// customers (each with an address and a contact); the same rows at every run.
void addLargeCatalogue(Database &db);
// Server addresses in the data that name the simulator itself ("{baseUrl}") get its URL.
void pointAtServer(Database &db, const QString &baseUrl);

} // namespace velksim::seeds
