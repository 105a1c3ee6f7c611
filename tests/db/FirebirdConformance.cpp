// The driver conformance suite on embedded Firebird databases in both SQL
// dialects (WIN1251 databases, as the product's).

#include "FirebirdContext.h"
#include "conformance/DriverConformance.h"

using trovix::test::BackendContext;
using trovix::test::BackendFactory;
using trovix::test::DriverConformance;
using trovix::test::FirebirdContext;

namespace {
std::unique_ptr<BackendContext> Dialect3() { return std::make_unique<FirebirdContext>(3, std::nullopt); }
std::unique_ptr<BackendContext> Dialect1() { return std::make_unique<FirebirdContext>(1, std::nullopt); }
}  // namespace

INSTANTIATE_TEST_SUITE_P(FirebirdEmbedded, DriverConformance,
                         ::testing::Values(BackendFactory{"Dialect3", &Dialect3}, BackendFactory{"Dialect1", &Dialect1}),
                         trovix::test::BackendName);
