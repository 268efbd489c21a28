#pragma once
// The cash-closing process qvt_closecash_process.
namespace velksim {

class Processes;
class Database;

void defineCloseCashProcess(Processes &processes, Database &db);

} // namespace velksim
