#pragma once
// A forward-only Oracle result set read with array fetches: each column is
// defined once into a buffer of N rows (N bounded by bytes per row), and
// every OCIStmtFetch2 brings N rows that are converted straight into the
// block's column buffers. LOB columns arrive as locators and are read with
// the LOB calls; timestamps through timestamp descriptors.
//
// Thread rules: used by the thread of its connection; the connection
// detaches it when it closes.

#include <cstddef>
#include <string_view>
#include <vector>

#include "db/Cursor.h"
#include "db/drivers/oracle/OracleConnection.h"

namespace trovix::db::oracle {

class OracleCursor final : public Cursor {
public:
    OracleCursor(OracleConnection& c, std::string_view sql, const ParamList& params, const CursorOptions& options);
    ~OracleCursor() override;

    const std::vector<ColumnDesc>& Columns() const override { return columns_; }
    std::size_t Fetch(Block& block, std::size_t maxRows) override;
    bool Eof() const override { return eof_; }
    void Close() override;

    void Detach();
    // Rows per OCIStmtFetch2 for the columns' widths and a wanted count.
    std::size_t ArrayRows(std::size_t wanted) const;

private:
    struct Col {
        DescribedColumn D;
        TFieldType Natural = ftUnknown;
        bool Convert = false;
        std::vector<char> Data;
        std::vector<sb2> Ind;
        std::vector<ub2> Len;
        std::vector<void*> Descs;
        ColumnBuffer Scratch;
    };

    void Define(std::size_t arrayRows);
    void FreeDescriptors();
    void ReadRow(std::size_t slot, Block& block);
    void ReadLob(Col& c, std::size_t slot, ColumnBuffer& dst);
    void Release();

    OracleConnection* conn_;
    OCIStmt* stmt_ = nullptr;
    std::vector<ColumnDesc> columns_;
    std::vector<Col> cols_;
    std::size_t defined_ = 0;   // rows the defines hold
    std::size_t buffered_ = 0;  // rows of the last fetch not yet handed out
    std::size_t next_ = 0;      // first of them
    bool serverDone_ = false;
    bool eof_ = false;
    bool closed_ = false;
    std::size_t rowsRead_ = 0;
    std::string lobBuf_;
    std::size_t maxBlockBytes_ = 0;  // CursorOptions::MaxBlockBytes
};

}  // namespace trovix::db::oracle
