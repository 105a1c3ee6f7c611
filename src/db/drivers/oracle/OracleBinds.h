#pragma once
// The parameters of one OCI call bound as arrays: for each placeholder a
// fixed-width buffer of the call's rows with indicators and lengths, filled
// from the parameter's column buffer (converted to the external type the
// value is sent as). Descriptors it allocates (temporary LOBs of large
// values, timestamps) are freed when it goes.
//
// Thread rules: made and used by the thread of its connection for one call.

#include <cstddef>
#include <vector>

#include "db/Params.h"
#include "db/drivers/oracle/OciApi.h"

namespace trovix::db::oracle {

class OracleConnection;

class BindSet {
public:
    // Binds rows [start, start + rows) of `bound` (a parameter of one value
    // serves every row) to the placeholders 1..n of stmt.
    BindSet(OracleConnection& c, OCIStmt* stmt, const std::vector<const Param*>& bound, std::size_t start,
            std::size_t rows);
    ~BindSet();
    BindSet(const BindSet&) = delete;
    BindSet& operator=(const BindSet&) = delete;

private:
    struct Column {
        ub2 External = SQLT_CHR;
        sb4 Width = 0;
        ub1 Form = SQLCS_IMPLICIT;
        std::vector<char> Data;
        std::vector<sb2> Ind;
        std::vector<ub2> Len;
        std::vector<void*> Descs;  // LOB locators or timestamps
        ub4 DescType = 0;
        bool TempLobs = false;
    };

    void BindAll(OCIStmt* stmt, const std::vector<const Param*>& bound, std::size_t start, std::size_t rows,
                 const OciApi& oci);
    void Fill(Column& col, const Param& p, std::size_t start, std::size_t rows);
    // Frees the temporary LOBs and descriptors made so far.
    void Free();

    OracleConnection& c_;
    std::vector<Column> cols_;
};

}  // namespace trovix::db::oracle
