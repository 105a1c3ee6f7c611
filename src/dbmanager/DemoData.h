#pragma once
// The demo data generator: fills an (empty) product database with realistic
// rows — Cyrillic names, cards with JPEG photos and PIN/rights bytes, door
// rights masks, events over several months, operators' log — so that the
// transfer has something real to move. Every nullable column gets some
// nulls. Rows go in through array execution in blocks; afterwards each
// table's generator (sequence, counter) is set past the inserted keys.
// The same seed gives the same rows.
//
// Thread rules: one call works on one connection on the caller's thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "velumbra/SchemaModel.h"

namespace trovix::db {
class Connection;
}

namespace trovix::demo {

// The database cannot take the demo rows (tables missing or not empty).
class DemoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DemoOptions {
    int Cards = 3000;
    int Clients = 2500;
    int Events = 100000;
    std::uint32_t Seed = 1;
    std::size_t BlockRows = 10000;  // rows per array execution
    // Progress lines ("EVENTTAB: 20000 of 100000 rows").
    std::function<void(const std::string&)> Progress;
};

struct TableRows {
    std::string Table;
    std::size_t Rows = 0;
};

struct DemoSummary {
    std::vector<TableRows> Tables;  // in filling order
    std::size_t Photos = 0;
    std::size_t PhotoBytes = 0;
    std::size_t LargestPhoto = 0;
};

// Fills the product tables present in the database. Throws DemoError when a
// core table is missing or any table to be filled already holds rows (no
// row is written then), and what the connection throws.
DemoSummary FillDemoData(db::Connection& connection, velumbra::System system,
                         const DemoOptions& options);

}  // namespace trovix::demo
