// The driver conformance suite over ODBC: psqlODBC (Unicode) against the
// run's private PostgreSQL server and MariaDB Connector/ODBC against its
// private MariaDB server.

#include "OdbcContext.h"
#include "conformance/DriverConformance.h"

using trovix::test::BackendContext;
using trovix::test::BackendFactory;
using trovix::test::DriverConformance;
using trovix::test::OdbcServer;
using trovix::test::OdbcServerContext;

namespace {
std::unique_ptr<BackendContext> PostgreSql() { return std::make_unique<OdbcServerContext>(OdbcServer::PostgreSql); }
std::unique_ptr<BackendContext> MariaDb() { return std::make_unique<OdbcServerContext>(OdbcServer::MariaDb); }
}  // namespace

INSTANTIATE_TEST_SUITE_P(Odbc, DriverConformance,
                         ::testing::Values(BackendFactory{"PostgreSql", &PostgreSql}, BackendFactory{"MariaDb", &MariaDb}),
                         trovix::test::BackendName);
