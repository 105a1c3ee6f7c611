#pragma once
// The fixture of the driver conformance suite. A backend's test file
// includes this header and instantiates the suite with its contexts.

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "conformance/BackendContext.h"
#include "db/Cursor.h"

namespace trovix::test {

class DriverConformance : public ::testing::TestWithParam<BackendFactory> {
protected:
    void SetUp() override;
    void TearDown() override;

    db::Connection& C() { return ctx_->Conn(); }
    std::int64_t Count(const std::string& table);
    // Every row of a query, gathered from blocks of 1000.
    db::Block ReadAll(const std::string& sql, const db::CursorOptions& options = {});

    std::unique_ptr<BackendContext> ctx_;
};

}  // namespace trovix::test
