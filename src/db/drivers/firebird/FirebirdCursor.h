#pragma once
// A forward-only Firebird result set read in blocks into column buffers.
// Blob columns are read inline where the query can be wrapped: the server
// also returns each blob of up to InlineBlobLimit bytes cut to a VARCHAR, so
// that only larger blobs cost the open/read/close round trips of the blob
// calls. On a long read over a server, binary blobs above the largest
// VARCHAR may also come as several VARCHAR pieces joined here.
//
// Thread rules: used by the thread of its connection. The connection closes
// it (Detach) when it closes, and ends its result (DropResult) when the
// explicit transaction it reads in ends.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/Cursor.h"
#include "db/drivers/firebird/FirebirdConnection.h"

namespace trovix::db::firebird {

class FirebirdCursor final : public Cursor {
public:
    // Inline blob size when the caller leaves the choice to the driver.
    static constexpr std::size_t kDefaultInlineBlobLimit = 8192;
    // Rows of a server query whose blob sizes choose the inline sizes.
    static constexpr std::size_t kInlineSampleRows = 1000;
    // At most this many VARCHAR pieces carry one large binary blob.
    static constexpr std::size_t kMaxBlobPieces = 8;

    FirebirdCursor(FirebirdConnection& c, std::string_view sql, const ParamList& params,
                   const CursorOptions& options);
    ~FirebirdCursor() override;

    const std::vector<ColumnDesc>& Columns() const override { return columns_; }
    std::size_t Fetch(Block& block, std::size_t maxRows) override;
    bool Eof() const override { return eof_; }
    void Close() override;

    void Detach();
    void DropResult();
    Firebird::ITransaction* Transaction() const noexcept { return tra_; }
    // True when blobs arrive inline (the query could be wrapped).
    bool InlineBlobs() const noexcept { return inline_; }

private:
    struct Col {
        FieldSlot Main;       // the field as the statement describes it, at its place in the message
        int InlinePos = -1;   // wrapped query: the VARCHAR copy of a small blob
        FieldSlot IdSlot;     // wrapped query: the blob id of a larger blob
        std::vector<std::size_t> Pieces;  // wrapped query: where the VARCHAR pieces of a large binary blob are
        std::string Joined;   // the pieces of the current row put together
        TFieldType Natural = ftUnknown;  // the type before the type-mapping rules
        bool Convert = false; // a type-mapping rule changes the storage
        ColumnBuffer Scratch;
    };

    void Open(std::string_view sql, const ParamList& params, const CursorOptions& options);
    // How the wrapped query returns each blob column (by column; others
    // unused): the size of its inline VARCHAR, and how many pieces of the
    // largest VARCHAR carry its larger values (0: none, the blob calls do;
    // never for text of a character set, which SUBSTRING cuts by characters).
    struct InlinePlan {
        std::vector<std::size_t> Sizes;
        std::vector<std::size_t> Pieces;
    };
    bool TryWrap(const std::string& inner, const InlinePlan& plan);
    // The inline size of each blob column: the limit, or on a server the
    // smallest power of two (at least 64) that holds every value within the
    // limit among the query's first rows; and the pieces for the larger
    // binary values among those rows where they save round trips.
    InlinePlan PlanInline(const std::string& inner, std::size_t limit);
    // The inline size of blob column i within limit (text in characters).
    std::size_t TextLimit(std::size_t i, std::size_t limit) const;
    void Release(bool returnStatement);
    void ReadRow(const unsigned char* msg, Block& block);

    FirebirdConnection* conn_;
    std::unique_ptr<Prepared> stmt_;
    std::vector<FieldSlot> fetchSlots_;
    Firebird::IResultSet* rs_ = nullptr;
    Firebird::ITransaction* tra_ = nullptr;
    bool ownTra_ = false;
    std::vector<ColumnDesc> columns_;
    std::vector<Col> cols_;
    std::vector<unsigned char> buf_;
    FieldReader reader_;
    bool inline_ = false;
    bool eof_ = false;
    bool closed_ = false;
    bool dropped_ = false;
    bool singleton_ = false;   // EXECUTE PROCEDURE: one row from execute
    bool singletonRead_ = false;
    std::size_t rowsRead_ = 0;
    std::size_t maxBlockBytes_ = 0;  // CursorOptions::MaxBlockBytes
};

}  // namespace trovix::db::firebird
