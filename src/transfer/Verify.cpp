// The check after a table's copy that compares what arrived with what was
// sent: a checksum of every column of the source and of the target table.
// Each value is hashed in a form that does not depend on how the driver
// stores it, and the hashes are added up per column, so the order in which
// the two databases return their rows does not matter. Both tables are read
// once more in blocks, with the memory of one block.

#include <cstdint>
#include <string_view>

#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "platform/Text.h"
#include "transfer/ColumnRules.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"

namespace trovix {

namespace {

constexpr std::size_t kChecksumRows = 5000;
// A block of large blobs ends by its bytes first: one block is held at a time.
constexpr std::size_t kChecksumBytes = 16u << 20;

std::uint64_t Mix(std::uint64_t h) {
    // Spreads FNV's bits so that sums of hashes of similar values differ.
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

std::uint64_t HashBytes(char tag, std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ULL;
    h = (h ^ static_cast<unsigned char>(tag)) * 1099511628211ULL;
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return Mix(h);
}

std::uint64_t HashValue(const db::ColumnBuffer& v, std::size_t row) {
    if (v.IsNull(row)) return 0x6e756c6cULL;
    switch (v.Kind()) {
        case Storage::Int64: return HashBytes('i', std::to_string(v.Int(row)));
        case Storage::Double: return HashBytes('d', db::FormatDouble(v.Double(row)));
        case Storage::DateTime: return HashBytes('t', std::to_string(v.Int(row)));
        case Storage::Text:
        case Storage::Bytes: return HashBytes('s', v.Bytes(row));
    }
    return 0;
}

struct TColumnSums {
    std::vector<std::string> Names;
    std::vector<std::uint64_t> Sums;
    std::int64_t Rows = 0;
};

// `table` as it stands in the query's SQL.
TColumnSums ReadColumnSums(TUniversalQuery& q, const std::string& table) {
    q.SetFetchAll(false);
    q.SetRowsPerFetch(kChecksumRows);
    q.SetMaxBlockBytes(kChecksumBytes);
    TQueryThread::OpenSql(q, "SELECT * FROM " + table);
    TColumnSums out;
    const db::Block* block = &q.CurrentBlock();
    for (const db::ColumnDesc& c : block->Columns) out.Names.push_back(c.Name);
    out.Sums.assign(out.Names.size(), 0);
    for (;;) {
        block = &q.CurrentBlock();
        for (std::size_t i = 0; i < block->Data.size() && i < out.Sums.size(); ++i) {
            const db::ColumnBuffer& v = block->Data[i];
            for (std::size_t r = 0; r < v.Rows(); ++r) out.Sums[i] += HashValue(v, r);
        }
        out.Rows += static_cast<std::int64_t>(block->Rows());
        if (!q.FetchNextBlock()) break;
    }
    q.CloseQuery();
    return out;
}

}  // namespace

void TQueryThread::VerifyChecksums(const std::string& t) {
    try {
        std::unique_ptr<TUniversalQuery> sq = NewQuery(Source());
        std::unique_ptr<TUniversalQuery> tq = NewQuery(Target());
        const TColumnSums source = ReadColumnSums(*sq, QuoteSource(t));
        const TColumnSums target = ReadColumnSums(*tq, QuoteTarget(t));
        const TTbl* targetTable = TargetTables().Find(t);
        std::string differs;
        if (source.Rows != target.Rows) differs = "count(*)";
        for (std::size_t i = 0; differs.empty() && i < source.Names.size(); ++i) {
            const std::string name = ResolveTargetColumn(ctx_.TargetDbKind, t, source.Names[i],
                                                         targetTable ? &targetTable->Fields : nullptr);
            // Byte columns written as hexadecimal text hold another form on
            // the target: their sums cannot match.
            if (IsHexTextColumn(t, name)) continue;
            std::size_t j = 0;
            while (j < target.Names.size() && target.Names[j] != name) ++j;
            if (j == target.Names.size()) continue;
            if (source.Sums[i] != target.Sums[j]) differs = name;
        }
        if (differs.empty()) {
            AddInfoLine(strings::kChecksumMatches);
            outcome_.Check = strings::kCheckSumOk;
            return;
        }
        tableHadErrors_ = true;
        outcome_.Check = std::string(strings::kCheckSumDiffers) + differs;
        const db::DbError error(FormatText(strings::kChecksumDiffers, {differs}));
        ReportError(strings::kLabelVerify + t, &error);
    } catch (const std::exception& e) {
        tableHadErrors_ = true;
        outcome_.Check = std::string(strings::kCheckSumDiffers) + "?";
        ReportError(strings::kLabelVerify + t, &e);
    }
}

}  // namespace trovix
