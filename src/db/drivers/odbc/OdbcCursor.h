#pragma once
// A forward-only result of an ODBC statement, read in blocks: columns of
// bounded width are bound column-wise and fetched as row arrays
// (SQL_ATTR_ROW_ARRAY_SIZE); a result with long text or binary columns is
// fetched a row at a time, its columns read with SQLGetData in pieces.
//
// Thread rules: used by the thread of its connection; the connection closes
// it when it closes.

#include <cstddef>
#include <memory>
#include <vector>

#include "db/Cursor.h"
#include "db/drivers/odbc/OdbcConnection.h"
#include "db/drivers/odbc/OdbcTypes.h"

namespace trovix::db::odbc {

class OdbcCursor final : public Cursor {
public:
    OdbcCursor(OdbcConnection& conn, std::unique_ptr<Statement> stmt, const CursorOptions& options);
    ~OdbcCursor() override;

    const std::vector<ColumnDesc>& Columns() const override { return columns_; }
    std::size_t Fetch(Block& block, std::size_t maxRows) override;
    bool Eof() const override { return eof_; }
    void Close() override;

    // Bytes of bound row arrays one fetch may take.
    static constexpr std::size_t kFetchBudgetBytes = 8u << 20;

private:
    struct Col {
        ColumnRead Read;
        bool TrimRight = false;  // fixed-width text comes back without its padding
        int Scale = 0;
        TFieldType Type = ftUnknown;
        std::vector<char> Buf;
        std::vector<SQLLEN> Ind;
    };
    void BindArrays(std::size_t rows);
    void AppendCell(std::size_t c, const char* data, SQLLEN ind, ColumnBuffer& out);
    void ReadLongRow(Block& block);

    OdbcConnection* conn_;
    std::unique_ptr<Statement> stmt_;
    std::vector<ColumnDesc> columns_;
    std::vector<Col> cols_;
    bool anyLong_ = false;
    bool eof_ = false;
    bool closed_ = false;
    std::size_t capacity_ = 0;
    std::size_t arraySize_ = 1;
    SQLULEN fetched_ = 0;
    std::vector<SQLUSMALLINT> rowStatus_;
    std::vector<char> piece_;  // SQLGetData's buffer
    std::size_t maxBlockBytes_ = 0;  // CursorOptions::MaxBlockBytes
};

}  // namespace trovix::db::odbc
