#pragma once
// Array execution of one DML statement over many parameter rows. Firebird 3
// has no batch interface, so rows travel packed into EXECUTE BLOCK statements:
// each block declares the parameters of n rows and repeats the statement n
// times, which turns n round trips into one. Small blobs ride along as
// VARCHAR parameters that the block writes into the blob column; larger ones
// are created with the blob calls first and passed by id.
//
// A block that the server refuses to prepare (too many contexts, a type that
// cannot be declared in the block's dialect) is retried with fewer rows and at
// last replaced by the prepared single-row statement.
//
// Thread rules: lives for one Execute call on the connection's thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/drivers/firebird/FirebirdConnection.h"

namespace trovix::db::firebird {

class ArrayExecution {
public:
    ArrayExecution(FirebirdConnection& c, std::string_view sql, Prepared& single,
                   const std::vector<const Param*>& bound, Firebird::ITransaction* tra, bool insertValues);

    // True for INSERT, UPDATE and DELETE statements without RETURNING whose
    // parameters can all be declared in a block header.
    static bool Suits(const Prepared& single, const Charsets& cs);

    // Executes rows [offset, offset + rows), at most perCall rows per block.
    std::int64_t Run(std::size_t offset, std::size_t rows, std::size_t perCall);

private:
    struct BlobPlan {
        bool IsBlob = false;
        unsigned InlineBytes = 0;  // declared size of the inline VARCHAR, 0 = none
        bool Large = false;        // some row passes a blob id
    };
    struct PrepareFailed {
        DbError Error;
    };
    // The block's text is longer than the server takes: Rows is how many
    // rows of the same shape fit.
    struct TextTooLong {
        std::size_t Rows;
    };
    // The block's message would pass kMaxBlockMessageBytes: Rows is how many
    // rows of its shape stay within it (for this block only).
    struct MessageTooLarge {
        std::size_t Rows;
    };

    std::size_t InlineLimit(std::size_t k) const;
    std::size_t RawSize(std::size_t k, std::size_t row);
    std::vector<BlobPlan> Plan(std::size_t start, std::size_t n);
    // Bytes a row takes in the block's message, by its declarations.
    std::size_t DeclaredRowBytes(const std::vector<BlobPlan>& plans) const;
    std::string BuildText(std::size_t n, const std::vector<BlobPlan>& plans) const;
    std::int64_t RunBlock(std::size_t start, std::size_t n);
    [[noreturn]] void Probe(std::size_t start, std::size_t n, const DbError& blockError);

    FirebirdConnection& c_;
    std::string sql_;
    Prepared& single_;
    const std::vector<const Param*>& bound_;
    Firebird::ITransaction* tra_;
    bool insertValues_;
    std::vector<std::string> pieces_;  // the statement split at its placeholders
    FieldWriter writer_;
    std::vector<unsigned char> msg_;
};

}  // namespace trovix::db::firebird
