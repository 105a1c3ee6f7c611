/*
 * Replaces the OCI C functions the Oracle driver calls with an in-process scripted server,
 * exported under the real names, plus ocistandin hooks that tests use to script and inspect it.
 * All state lives in one process-wide State guarded by its mutex, and each exported function locks
 * it. A single Handle struct plays every handle and descriptor type. Tests script results and
 * failures first: AddResult answers SELECTs whose text contains a given part, FailExecute,
 * FailAttach and FailRowWhere inject errors, and BlockExecute makes one execute wait for OCIBreak.
 * DML executes decode bind buffers into Pending rows; commit moves them to Committed, and rollback
 * drops them.
 */
#include "oracle/OciStandIn.h"

#include <algorithm>
#include <condition_variable>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "db/drivers/oracle/OciApi.h"

using namespace trovix::db::oracle;

namespace {

// Code 0 means no error, which OCIErrorGet reports as OCI_NO_DATA.
struct Failure {
    int Code = 0;
    std::string Message;
};

// Offset is the zero-based iteration index of a failed batch row, read back as
// OCI_ATTR_DML_ROW_OFFSET.
struct RowError {
    Failure F;
    ub4 Offset = 0;
};

// SqlPart is matched as a substring of the statement text; the c-th cell of each row goes to the
// define at position c + 1.
struct Result {
    std::string SqlPart;
    std::vector<ocistandin::Column> Columns;
    std::vector<ocistandin::Row> Rows;
};

// One struct serves every handle and descriptor type.
struct Handle {
    ub4 Type = 0;
    // error
    Failure Last;
    // Set only on a row error handle filled by OCIParamGet.
    ub4 RowOffset = 0;
    // On a statement, its batch errors from the last execute; the execute copies them onto the
    // error handle so OCIParamGet can enumerate them there.
    std::vector<RowError> Batch;
    // statement
    std::string Sql;
    ub2 StmtType = 0;
    // Positions never bound stay null, and the execute records "?" for them.
    std::vector<Handle*> Binds;    // by position - 1
    std::vector<Handle*> Defines;  // by position - 1
    // Points into State::Results once a SELECT executes; Pos is the next row to fetch.
    const Result* Res = nullptr;
    std::size_t Pos = 0;
    // RowsFetched counts rows delivered by the last fetch; RowCount counts rows accepted by the
    // last DML execute.
    ub4 RowsFetched = 0, RowCount = 0;
    // bind / define
    char* Value = nullptr;
    sb4 Width = 0;
    ub2 Dty = 0;
    // Per-row indicator array; Len is the per-row length array and may be null.
    sb2* Ind = nullptr;
    ub2* Len = nullptr;
    ub1 Form = SQLCS_IMPLICIT;
    // parameter descriptor
    const ocistandin::Column* Col = nullptr;
    // LOB locator
    std::string Data;
    // timestamp
    sb2 Year = 0;
    // Fsec holds nanoseconds, printed as nine digits by FormatStamp.
    ub1 Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    ub4 Fsec = 0;
};

// Process-wide; M must be held for every field, and Calls logs each logged call in order.
struct State {
    std::mutex M;
    std::vector<std::string> Calls;
    std::vector<Result> Results;
    // Each entry fires once and is removed by the first execute whose text contains it.
    std::vector<std::pair<std::string, Failure>> ExecFailures;
    // Stays set until Reset, so every attach fails while it is present.
    std::optional<Failure> AttachFailure;
    // Pos is a 1-based bind position; Value is compared with Decode's text for that bind.
    struct RowFailure {
        std::string SqlPart;
        unsigned Pos;
        std::string Value;
        Failure F;
    };
    std::vector<RowFailure> RowFailures;
    // Each entry pairs statement text with its decoded bind values; Pending is uncommitted and
    // Committed is committed.
    std::vector<std::pair<std::string, std::vector<std::string>>> Pending, Committed;
    // Size of Pending at the last SAVEPOINT; a new SAVEPOINT overwrites it, so one level is kept.
    std::size_t Savepoint = 0;
    // Owns every handle; OCI callers hold raw pointers into these.
    std::vector<std::unique_ptr<Handle>> Handles;
    // An execution that runs until broken.
    std::string BlockPart;
    // Running is set while a blocked execute waits; Broken is set by OCIBreak to wake it.
    bool Running = false, Broken = false;
    std::condition_variable Cv;
};

// Constructed on first use, so the hooks work before any OCI call.
State& S() {
    static State s;
    return s;
}

// Valid only for pointers that NewHandle produced.
Handle* H(const void* p) { return static_cast<Handle*>(const_cast<void*>(p)); }

// Caller must hold M, since Handles is shared.
Handle* NewHandle(ub4 type) {
    S().Handles.push_back(std::make_unique<Handle>());
    S().Handles.back()->Type = type;
    return S().Handles.back().get();
}

// Destroys the matching Handle; an unknown or null pointer erases nothing.
void FreeHandle(void* p) {
    auto& hs = S().Handles;
    hs.erase(std::remove_if(hs.begin(), hs.end(), [&](const std::unique_ptr<Handle>& h) { return h.get() == p; }),
             hs.end());
}

void Log(std::string line) { S().Calls.push_back(std::move(line)); }

// Stores the failure in the error handle so a following OCIErrorGet returns it.
sword Fail(OCIError* err, const Failure& f) {
    H(err)->Last = f;
    return OCI_ERROR;
}

// Takes the first whitespace-delimited word, skipping leading whitespace and uppercasing it; for
// example, "  with x as" gives WITH and maps to a SELECT. Punctuation stays in the word, so
// "(SELECT" yields 0.
ub2 TypeOf(const std::string& sql) {
    std::string word;
    for (char c : sql) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (word.empty()) continue;
            break;
        }
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (word == "SELECT" || word == "WITH") return OCI_STMT_SELECT;
    if (word == "UPDATE") return OCI_STMT_UPDATE;
    if (word == "DELETE") return OCI_STMT_DELETE;
    if (word == "INSERT") return OCI_STMT_INSERT;
    if (word == "MERGE") return OCI_STMT_MERGE;
    if (word == "BEGIN") return 8;
    if (word == "DECLARE") return 9;
    if (word == "CREATE") return 5;
    if (word == "DROP") return 6;
    if (word == "ALTER") return 7;
    return 0;
}

// Zero-pads to two digits, e.g. 7 becomes "07".
std::string Two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// The fraction is added only when ns is nonzero, as nine digits: ns 5000 gives ".000005000".
std::string FormatStamp(int y, int mo, int d, int h, int mi, int s, long long ns) {
    std::string out = std::to_string(y) + "-" + Two(mo) + "-" + Two(d) + " " + Two(h) + ":" + Two(mi) + ":" + Two(s);
    if (ns) {
        char b[16];
        std::snprintf(b, sizeof b, ".%09lld", ns);
        out += b;
    }
    return out;
}

// The value of iteration i of a bind, as text.
std::string Decode(const Handle& b, std::size_t i) {
    // A null indicator yields the text "NULL", so a FailRowWhere value of "NULL" matches null
    // binds.
    if (b.Ind && b.Ind[i] == OCI_IND_NULL) return "NULL";
    const char* p = b.Value + i * static_cast<std::size_t>(b.Width);
    switch (b.Dty) {
        // Always reads 8 bytes whatever Width is.
        case SQLT_INT: {
            long long v = 0;
            std::memcpy(&v, p, 8);
            return std::to_string(v);
        }
        // %.17g gives enough digits to round-trip a double.
        case SQLT_FLT: {
            double v = 0;
            std::memcpy(&v, p, 8);
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.17g", v);
            return buf;
        }
        // Seven-byte DATE layout: century and year are each stored plus 100, and time fields plus
        // 1. For example, d[0]=121, d[1]=103 gives 21*100+3 = 2103, and d[4]=11 gives hour 10.
        case SQLT_DAT: {
            const auto* d = reinterpret_cast<const unsigned char*>(p);
            return FormatStamp((d[0] - 100) * 100 + d[1] - 100, d[2], d[3], d[4] - 1, d[5] - 1, d[6] - 1, 0);
        }
        // The element holds a pointer to a timestamp Handle; memcpy reads it without relying on
        // alignment.
        case SQLT_TIMESTAMP: {
            Handle* t = nullptr;
            std::memcpy(&t, p, sizeof t);
            return FormatStamp(t->Year, t->Month, t->Day, t->Hour, t->Minute, t->Second, t->Fsec);
        }
        // The element holds a locator pointer, and the locator's Data is the value.
        case SQLT_BLOB:
        case SQLT_CLOB: {
            Handle* l = nullptr;
            std::memcpy(&l, p, sizeof l);
            return l->Data;
        }
        // Uses the bound length array when present; otherwise the element must be NUL-terminated.
        default:
            return std::string(p, b.Len ? b.Len[i] : std::strlen(p));
    }
}

// Right-pads the fraction to nine digits: "5" gives 500000000 ns, "123456" gives 123456000, and an
// empty fraction gives 0.
long long ParseNs(const std::string& frac) {
    std::string f = frac;
    f.resize(9, '0');
    return std::atoll(f.c_str());
}

// Writes a server cell into row k of a define.
void Deliver(Handle& d, std::size_t k, const ocistandin::Cell& cell) {
    char* p = d.Value + k * static_cast<std::size_t>(d.Width);
    // The indicator is written for every row, so each define needs a non-null Ind.
    if (!cell) {
        d.Ind[k] = OCI_IND_NULL;
        return;
    }
    d.Ind[k] = 0;
    const std::string& v = *cell;
    switch (d.Dty) {
        // atoll yields 0 for non-numeric text.
        case SQLT_INT: {
            const long long x = std::atoll(v.c_str());
            std::memcpy(p, &x, 8);
            break;
        }
        case SQLT_BDOUBLE: {
            const double x = std::strtod(v.c_str(), nullptr);
            std::memcpy(p, &x, 8);
            break;
        }
        // snprintf truncates to Width - 1 characters plus a terminator: Width 4 and "hello" give
        // "hel".
        case SQLT_STR:
            std::snprintf(p, static_cast<std::size_t>(d.Width), "%s", v.c_str());
            break;
        case SQLT_TIMESTAMP: {
            Handle* t = nullptr;
            std::memcpy(&t, p, sizeof t);
            int y = 0, mo = 0, dd = 0, h = 0, mi = 0, s = 0;
            char frac[16] = {0};
            // The fraction is optional; any field sscanf does not match stays 0.
            std::sscanf(v.c_str(), "%d-%d-%d %d:%d:%d.%9[0-9]", &y, &mo, &dd, &h, &mi, &s, frac);
            t->Year = static_cast<sb2>(y);
            t->Month = static_cast<ub1>(mo);
            t->Day = static_cast<ub1>(dd);
            t->Hour = static_cast<ub1>(h);
            t->Minute = static_cast<ub1>(mi);
            t->Second = static_cast<ub1>(s);
            t->Fsec = static_cast<ub4>(ParseNs(frac));
            break;
        }
        case SQLT_BLOB:
        case SQLT_CLOB: {
            Handle* l = nullptr;
            std::memcpy(&l, p, sizeof l);
            l->Data = v;
            break;
        }
        // Raw copy truncated to Width with no terminator; Len receives the copied length.
        default: {
            const std::size_t n = std::min<std::size_t>(v.size(), static_cast<std::size_t>(d.Width));
            std::memcpy(p, v.data(), n);
            if (d.Len) d.Len[k] = static_cast<ub2>(n);
        }
    }
}

}  // namespace

namespace ocistandin {

// Clears scripting and logs but keeps Handles, so handles the driver still holds stay valid.
void Reset() {
    std::lock_guard l(S().M);
    State& s = S();
    s.Calls.clear();
    s.Results.clear();
    s.ExecFailures.clear();
    s.AttachFailure.reset();
    s.RowFailures.clear();
    s.Pending.clear();
    s.Committed.clear();
    s.Savepoint = 0;
    s.BlockPart.clear();
    s.Running = s.Broken = false;
}

// Returns a copy, so callers read it without the lock.
std::vector<std::string> Calls() {
    std::lock_guard l(S().M);
    return S().Calls;
}

// Execute picks the first matching result in insertion order.
void AddResult(const std::string& sqlPart, std::vector<Column> columns, std::vector<Row> rows) {
    std::lock_guard l(S().M);
    S().Results.push_back({sqlPart, std::move(columns), std::move(rows)});
}

// One-shot; several entries for the same part fire on successive executes.
void FailExecute(const std::string& sqlPart, int code, const std::string& message) {
    std::lock_guard l(S().M);
    S().ExecFailures.push_back({sqlPart, {code, message}});
}

// Only one part is held, and it is cleared when the execute starts waiting, so it blocks once.
void BlockExecute(const std::string& sqlPart) {
    std::lock_guard l(S().M);
    S().BlockPart = sqlPart;
}

void FailAttach(int code, const std::string& message) {
    std::lock_guard l(S().M);
    S().AttachFailure = Failure{code, message};
}

// Persists across executes; when several entries match a row, the last one wins.
void FailRowWhere(const std::string& sqlPart, unsigned bindPos, const std::string& value, int code,
                  const std::string& message) {
    std::lock_guard l(S().M);
    S().RowFailures.push_back({sqlPart, bindPos, value, {code, message}});
}

// Keeps insertion order; the caller holds M.
static std::vector<std::vector<std::string>> Rows(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& from, const std::string& sqlPart) {
    std::vector<std::vector<std::string>> out;
    for (const auto& [sql, row] : from)
        if (sql.find(sqlPart) != std::string::npos) out.push_back(row);
    return out;
}

std::vector<std::vector<std::string>> Pending(const std::string& sqlPart) {
    std::lock_guard l(S().M);
    return Rows(S().Pending, sqlPart);
}

std::vector<std::vector<std::string>> Committed(const std::string& sqlPart) {
    std::lock_guard l(S().M);
    return Rows(S().Committed, sqlPart);
}

}  // namespace ocistandin

// C linkage and default visibility export these under the OCI entry-point names.
#define STANDIN_API extern "C" __attribute__((visibility("default")))
// Holds M until the enclosing function returns.
#define LOCK std::lock_guard lock_(S().M)

// The memory callbacks and extra allocation are ignored; only mode and charset ids are logged.
STANDIN_API sword OCIEnvNlsCreate(OCIEnv** envp, ub4 mode, void*, void* (*)(void*, std::size_t),
                                  void* (*)(void*, void*, std::size_t), void (*)(void*, void*), std::size_t, void**,
                                  ub2 charset, ub2 ncharset) {
    LOCK;
    Log("OCIEnvNlsCreate mode=" + std::to_string(mode) + " charset=" + std::to_string(charset) +
        " ncharset=" + std::to_string(ncharset));
    *envp = reinterpret_cast<OCIEnv*>(NewHandle(OCI_HTYPE_ENV));
    return OCI_SUCCESS;
}

// The parent handle and extra memory request are ignored; the type is stored on the new Handle.
STANDIN_API sword OCIHandleAlloc(const void*, void** hndlpp, ub4 type, std::size_t, void**) {
    LOCK;
    *hndlpp = NewHandle(type);
    return OCI_SUCCESS;
}

STANDIN_API sword OCIHandleFree(void* hndlp, ub4) {
    LOCK;
    FreeHandle(hndlp);
    return OCI_SUCCESS;
}

STANDIN_API sword OCIDescriptorAlloc(const void*, void** descpp, ub4 type, std::size_t, void**) {
    LOCK;
    *descpp = NewHandle(type);
    return OCI_SUCCESS;
}

STANDIN_API sword OCIDescriptorFree(void* descp, ub4) {
    LOCK;
    FreeHandle(descp);
    return OCI_SUCCESS;
}

// The user name is logged, but the password only by length; the charset form is stored, and any
// other attribute is accepted and ignored.
STANDIN_API sword OCIAttrSet(void* h, ub4 type, void* value, ub4 size, ub4 attr, OCIError*) {
    LOCK;
    Handle* t = H(h);
    if (type == OCI_HTYPE_SESSION && attr == OCI_ATTR_USERNAME)
        Log("OCIAttrSet user=" + std::string(static_cast<const char*>(value), size));
    else if (type == OCI_HTYPE_SESSION && attr == OCI_ATTR_PASSWORD)
        Log("OCIAttrSet password length=" + std::to_string(size));
    else if (attr == OCI_ATTR_CHARSET_FORM)
        t->Form = *static_cast<ub1*>(value);
    return OCI_SUCCESS;
}

// put writes sizeof its argument, so each cast fixes how many bytes the caller's buffer receives;
// for example, STMT_TYPE writes a ub2. Unlisted attributes return OCI_ERROR.
STANDIN_API sword OCIAttrGet(const void* h, ub4 type, void* value, ub4* size, ub4 attr, OCIError*) {
    LOCK;
    const Handle* t = H(h);
    auto put = [&](auto v) {
        std::memcpy(value, &v, sizeof v);
        return OCI_SUCCESS;
    };
    if (type == OCI_HTYPE_STMT) {
        switch (attr) {
            case OCI_ATTR_STMT_TYPE: return put(t->StmtType);
            case OCI_ATTR_PARAM_COUNT: return put(static_cast<ub4>(t->Res ? t->Res->Columns.size() : 0));
            case OCI_ATTR_ROW_COUNT: return put(t->RowCount);
            case OCI_ATTR_ROWS_FETCHED: return put(t->RowsFetched);
            case OCI_ATTR_NUM_DML_ERRORS: return put(static_cast<ub4>(t->Batch.size()));
        }
    } else if (type == OCI_HTYPE_ERROR && attr == OCI_ATTR_DML_ROW_OFFSET) {
        return put(t->RowOffset);
    } else if (type == OCI_DTYPE_PARAM) {
        // Col was set by OCIParamGet on the statement.
        const ocistandin::Column& c = *t->Col;
        switch (attr) {
            case OCI_ATTR_DATA_TYPE: return put(static_cast<ub2>(c.Type));
            case OCI_ATTR_DATA_SIZE: return put(static_cast<ub2>(c.Size));
            // Reports a character length only for NCHAR-form or SQLT_CHR columns, and 0 otherwise.
            case OCI_ATTR_CHAR_SIZE: return put(static_cast<ub2>(c.Form == SQLCS_NCHAR || c.Type == SQLT_CHR ? c.Size : 0));
            case OCI_ATTR_PRECISION: return put(static_cast<sb2>(c.Precision));
            case OCI_ATTR_SCALE: return put(static_cast<sb1>(c.Scale));
            case OCI_ATTR_IS_NULL: return put(static_cast<ub1>(c.Nullable ? 1 : 0));
            case OCI_ATTR_CHARSET_FORM: return put(static_cast<ub1>(c.Form));
            // The pointer aims into the Column's string, so it lives as long as the scripted
            // result.
            case OCI_ATTR_NAME:
                *static_cast<const char**>(value) = c.Name.c_str();
                *size = static_cast<ub4>(c.Name.size());
                return OCI_SUCCESS;
        }
    }
    return OCI_ERROR;
}

// Statement positions are 1-based and allocate a new parameter descriptor each call. Error
// positions are 0-based and fill the row error handle the caller passes in *out.
STANDIN_API sword OCIParamGet(const void* h, ub4 type, OCIError*, void** out, ub4 pos) {
    LOCK;
    const Handle* t = H(h);
    if (type == OCI_HTYPE_STMT) {
        if (!t->Res || pos < 1 || pos > t->Res->Columns.size()) return OCI_ERROR;
        Handle* p = NewHandle(OCI_DTYPE_PARAM);
        p->Col = &t->Res->Columns[pos - 1];
        *out = p;
        return OCI_SUCCESS;
    }
    if (type == OCI_HTYPE_ERROR) {
        if (pos >= t->Batch.size()) return OCI_ERROR;
        Handle* rowErr = H(*out);
        rowErr->Last = t->Batch[pos].F;
        rowErr->RowOffset = t->Batch[pos].Offset;
        return OCI_SUCCESS;
    }
    return OCI_ERROR;
}

// Last is never cleared, so repeated calls return the same error; the message gets a trailing
// newline and is truncated to size.
STANDIN_API sword OCIErrorGet(void* h, ub4, OraText*, sb4* code, OraText* buf, ub4 size, ub4) {
    LOCK;
    const Handle* e = H(h);
    if (e->Last.Code == 0) return OCI_NO_DATA;
    *code = e->Last.Code;
    std::snprintf(reinterpret_cast<char*>(buf), size, "%s\n", e->Last.Message.c_str());
    return OCI_SUCCESS;
}

// Fixed ids for two names, 0 for any other.
STANDIN_API ub2 OCINlsCharSetNameToId(void*, const OraText* name) {
    LOCK;
    const std::string n(reinterpret_cast<const char*>(name));
    Log("OCINlsCharSetNameToId " + n);
    if (n == "CL8MSWIN1251") return 171;
    if (n == "AL32UTF8") return 873;
    return 0;
}

STANDIN_API sword OCIServerAttach(OCIServer*, OCIError* err, const OraText* dblink, sb4 len, ub4) {
    LOCK;
    Log("OCIServerAttach " + std::string(reinterpret_cast<const char*>(dblink), static_cast<std::size_t>(len)));
    // The failure stays scripted, so every later attach also fails until Reset.
    if (S().AttachFailure) return Fail(err, *S().AttachFailure);
    return OCI_SUCCESS;
}

STANDIN_API sword OCIServerDetach(OCIServer*, OCIError*, ub4) {
    LOCK;
    Log("OCIServerDetach");
    return OCI_SUCCESS;
}

STANDIN_API sword OCISessionBegin(OCISvcCtx*, OCIError*, OCISession*, ub4 credt, ub4 mode) {
    LOCK;
    Log("OCISessionBegin cred=" + std::to_string(credt) + " mode=" + std::to_string(mode));
    return OCI_SUCCESS;
}

STANDIN_API sword OCISessionEnd(OCISvcCtx*, OCIError*, OCISession*, ub4) {
    LOCK;
    Log("OCISessionEnd");
    return OCI_SUCCESS;
}

// Each call makes a fresh statement handle; the type is derived from the text's first word.
STANDIN_API sword OCIStmtPrepare2(OCISvcCtx*, OCIStmt** stmt, OCIError*, const OraText* text, ub4 len, const OraText*,
                                  ub4, ub4, ub4) {
    LOCK;
    Handle* s = NewHandle(OCI_HTYPE_STMT);
    s->Sql.assign(reinterpret_cast<const char*>(text), len);
    s->StmtType = TypeOf(s->Sql);
    Log("OCIStmtPrepare2 " + s->Sql);
    *stmt = reinterpret_cast<OCIStmt*>(s);
    return OCI_SUCCESS;
}

STANDIN_API sword OCIStmtRelease(OCIStmt* stmt, OCIError*, const OraText*, ub4, ub4) {
    LOCK;
    Log("OCIStmtRelease");
    // Binds and defines belong to the statement handle and are freed with it.
    for (Handle* b : H(stmt)->Binds) FreeHandle(b);
    for (Handle* d : H(stmt)->Defines) FreeHandle(d);
    FreeHandle(stmt);
    return OCI_SUCCESS;
}

// Checks run in a fixed order: the blocking hook, scripted failures, SELECT lookup, savepoints,
// then per-iteration DML rows.
STANDIN_API sword OCIStmtExecute(OCISvcCtx*, OCIStmt* stmt, OCIError* err, ub4 iters, ub4, const OCISnapshot*,
                                 OCISnapshot*, ub4 mode) {
    std::unique_lock lock(S().M);
    State& st = S();
    Handle* s = H(stmt);
    Log("OCIStmtExecute iters=" + std::to_string(iters) + " mode=" + std::to_string(mode));
    // BlockPart is cleared before waiting so only this execute blocks; wait releases M, letting
    // OCIBreak from another thread take it.
    if (!st.BlockPart.empty() && s->Sql.find(st.BlockPart) != std::string::npos) {
        st.BlockPart.clear();
        st.Running = true;
        st.Cv.wait(lock, [&] { return st.Broken; });
        // Both flags are reset, so a later break with nothing running has no effect.
        st.Running = st.Broken = false;
        return Fail(err, {1013, "ORA-01013: user requested cancel of current operation"});
    }
    for (auto it = st.ExecFailures.begin(); it != st.ExecFailures.end(); ++it) {
        if (s->Sql.find(it->first) == std::string::npos) continue;
        const Failure f = it->second;
        // Returning right after erase means the invalidated iterator is never used again.
        st.ExecFailures.erase(it);
        return Fail(err, f);
    }
    // Reset per execute so row and error counts describe only this call.
    s->Batch.clear();
    s->RowCount = 0;
    const std::string upper = [&] {
        std::string u = s->Sql;
        for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    }();
    // Resetting Pos makes a re-executed SELECT fetch from the first row again; with no matching
    // result, the SELECT fails with ORA-00942.
    if (s->StmtType == OCI_STMT_SELECT) {
        for (const Result& r : st.Results)
            if (s->Sql.find(r.SqlPart) != std::string::npos) {
                s->Res = &r;
                s->Pos = 0;
                return OCI_SUCCESS;
            }
        return Fail(err, {942, "ORA-00942: table or view does not exist"});
    }
    // SAVEPOINT statements have type 0 and are recognised here by their uppercased text.
    if (upper.starts_with("SAVEPOINT")) {
        st.Savepoint = st.Pending.size();
        return OCI_SUCCESS;
    }
    if (upper.starts_with("ROLLBACK TO SAVEPOINT")) {
        // min covers a commit or rollback that already shrank Pending below the mark: mark 3 with
        // 5 pending gives 3, and with 0 pending stays 0.
        st.Pending.resize(std::min(st.Pending.size(), st.Savepoint));
        return OCI_SUCCESS;
    }
    // Only UPDATE through INSERT and MERGE record rows; DDL and PL/SQL blocks succeed with no
    // effect.
    if (s->StmtType < OCI_STMT_UPDATE || s->StmtType > OCI_STMT_INSERT) {
        if (s->StmtType != OCI_STMT_MERGE) return OCI_SUCCESS;
    }
    // One row per iteration from bind element i; iters 0 records nothing.
    for (ub4 i = 0; i < iters; ++i) {
        std::vector<std::string> row;
        for (Handle* b : s->Binds) row.push_back(b ? Decode(*b, i) : "?");
        const Failure* failed = nullptr;
        for (const auto& rf : st.RowFailures)
            if (s->Sql.find(rf.SqlPart) != std::string::npos && rf.Pos >= 1 && rf.Pos <= row.size() &&
                row[rf.Pos - 1] == rf.Value)
                failed = &rf.F;
        if (!failed) {
            st.Pending.push_back({s->Sql, std::move(row)});
            ++s->RowCount;
            continue;
        }
        // Without batch errors, the first failing row aborts, and earlier rows stay in Pending.
        // With batch errors, the row is recorded with its zero-based index and the loop goes on.
        if (!(mode & OCI_BATCH_ERRORS)) return Fail(err, *failed);
        s->Batch.push_back({*failed, i});
    }
    // A non-empty batch returns OCI_SUCCESS_WITH_INFO so the driver looks for row errors.
    H(err)->Batch = s->Batch;
    return s->Batch.empty() ? OCI_SUCCESS : OCI_SUCCESS_WITH_INFO;
}

// Fills define buffers at rows 0..k-1 and advances Pos. Columns without a define are skipped. For
// 2500 rows fetched 1000 at a time, two calls return 1000 with OCI_SUCCESS, then 500 with
// OCI_NO_DATA.
STANDIN_API sword OCIStmtFetch2(OCIStmt* stmt, OCIError* err, ub4 nrows, ub2, sb4, ub4) {
    LOCK;
    Handle* s = H(stmt);
    if (!s->Res) return Fail(err, {1002, "ORA-01002: fetch out of sequence"});
    ub4 k = 0;
    for (; k < nrows && s->Pos < s->Res->Rows.size(); ++k, ++s->Pos)
        for (std::size_t c = 0; c < s->Defines.size(); ++c)
            if (s->Defines[c]) Deliver(*s->Defines[c], k, s->Res->Rows[s->Pos][c]);
    s->RowsFetched = k;
    Log("OCIStmtFetch2 rows=" + std::to_string(nrows) + " got=" + std::to_string(k));
    return k < nrows ? OCI_NO_DATA : OCI_SUCCESS;
}

// pos is 1-based; rebinding a position reuses its handle, which the statement frees on release.
STANDIN_API sword OCIBindByPos(OCIStmt* stmt, OCIBind** bindp, OCIError*, ub4 pos, void* value, sb4 width, ub2 dty,
                               void* ind, ub2* alen, ub2*, ub4, ub4*, ub4) {
    LOCK;
    Handle* s = H(stmt);
    if (s->Binds.size() < pos) s->Binds.resize(pos, nullptr);
    Handle*& b = s->Binds[pos - 1];
    if (!b) b = NewHandle(5);
    b->Value = static_cast<char*>(value);
    b->Width = width;
    b->Dty = dty;
    b->Ind = static_cast<sb2*>(ind);
    b->Len = alen;
    *bindp = reinterpret_cast<OCIBind*>(b);
    Log("OCIBindByPos pos=" + std::to_string(pos) + " dty=" + std::to_string(dty) + " width=" + std::to_string(width));
    return OCI_SUCCESS;
}

// Same layout as binds: the statement owns the handle, and redefining a position reuses it.
STANDIN_API sword OCIDefineByPos(OCIStmt* stmt, OCIDefine** defnp, OCIError*, ub4 pos, void* value, sb4 width,
                                 ub2 dty, void* ind, ub2* rlen, ub2*, ub4) {
    LOCK;
    Handle* s = H(stmt);
    if (s->Defines.size() < pos) s->Defines.resize(pos, nullptr);
    Handle*& d = s->Defines[pos - 1];
    if (!d) d = NewHandle(6);
    d->Value = static_cast<char*>(value);
    d->Width = width;
    d->Dty = dty;
    d->Ind = static_cast<sb2*>(ind);
    d->Len = rlen;
    *defnp = reinterpret_cast<OCIDefine*>(d);
    Log("OCIDefineByPos pos=" + std::to_string(pos) + " dty=" + std::to_string(dty) + " width=" + std::to_string(width));
    return OCI_SUCCESS;
}

STANDIN_API sword OCITransCommit(OCISvcCtx*, OCIError*, ub4) {
    LOCK;
    Log("OCITransCommit");
    State& st = S();
    // Appends Pending in execution order; Savepoint is left as it was.
    st.Committed.insert(st.Committed.end(), st.Pending.begin(), st.Pending.end());
    st.Pending.clear();
    return OCI_SUCCESS;
}

STANDIN_API sword OCITransRollback(OCISvcCtx*, OCIError*, ub4) {
    LOCK;
    Log("OCITransRollback");
    S().Pending.clear();
    return OCI_SUCCESS;
}

STANDIN_API sword OCIBreak(void*, OCIError*) {
    LOCK;
    Log("OCIBreak");
    // A break reaches only a call that is running.
    if (S().Running) {
        S().Broken = true;
        S().Cv.notify_all();
    }
    return OCI_SUCCESS;
}

STANDIN_API sword OCIReset(void*, OCIError*) {
    LOCK;
    Log("OCIReset");
    return OCI_SUCCESS;
}

// Only logs; the locator's Data is left as it was.
STANDIN_API sword OCILobCreateTemporary(OCISvcCtx*, OCIError*, OCILobLocator*, ub2, ub1, ub1 type, boolean, ub2) {
    LOCK;
    Log("OCILobCreateTemporary type=" + std::to_string(type));
    return OCI_SUCCESS;
}

STANDIN_API sword OCILobFreeTemporary(OCISvcCtx*, OCIError*, OCILobLocator*) {
    LOCK;
    Log("OCILobFreeTemporary");
    return OCI_SUCCESS;
}

STANDIN_API sword OCILobGetLength2(OCISvcCtx*, OCIError*, OCILobLocator* loc, oraub8* len) {
    LOCK;
    *len = H(loc)->Data.size();
    return OCI_SUCCESS;
}

// offset is 1-based; at most bufl bytes are copied and their count is reported. Data of 10 bytes,
// offset 4 and bufl 100 give 7 bytes.
STANDIN_API sword OCILobRead2(OCISvcCtx*, OCIError*, OCILobLocator* loc, oraub8* byteAmt, oraub8*, oraub8 offset,
                              void* buf, oraub8 bufl, ub1, void*, void*, ub2, ub1) {
    LOCK;
    const std::string& d = H(loc)->Data;
    const std::size_t from = static_cast<std::size_t>(offset - 1);
    const std::size_t n = std::min<std::size_t>(bufl, d.size() - std::min(from, d.size()));
    std::memcpy(buf, d.data() + from, n);
    *byteAmt = n;
    Log("OCILobRead2 bytes=" + std::to_string(n));
    return OCI_SUCCESS;
}

STANDIN_API sword OCILobWrite2(OCISvcCtx*, OCIError*, OCILobLocator* loc, oraub8* byteAmt, oraub8*, oraub8, void* buf,
                               oraub8, ub1, void*, void*, ub2, ub1) {
    LOCK;
    // Replaces the whole Data with *byteAmt bytes, ignoring the offset.
    H(loc)->Data.assign(static_cast<const char*>(buf), *byteAmt);
    Log("OCILobWrite2 bytes=" + std::to_string(*byteAmt));
    return OCI_SUCCESS;
}

// Fields are stored as given, without validation.
STANDIN_API sword OCIDateTimeConstruct(void*, OCIError*, OCIDateTime* dt, sb2 y, ub1 mo, ub1 d, ub1 h, ub1 mi, ub1 s,
                                       ub4 fsec, OraText*, std::size_t) {
    LOCK;
    Handle* t = H(dt);
    t->Year = y;
    t->Month = mo;
    t->Day = d;
    t->Hour = h;
    t->Minute = mi;
    t->Second = s;
    t->Fsec = fsec;
    return OCI_SUCCESS;
}

STANDIN_API sword OCIDateTimeGetDate(void*, OCIError*, const OCIDateTime* dt, sb2* y, ub1* mo, ub1* d) {
    LOCK;
    const Handle* t = H(dt);
    *y = t->Year;
    *mo = t->Month;
    *d = t->Day;
    return OCI_SUCCESS;
}

STANDIN_API sword OCIDateTimeGetTime(void*, OCIError*, OCIDateTime* dt, ub1* h, ub1* mi, ub1* s, ub4* fsec) {
    LOCK;
    const Handle* t = H(dt);
    *h = t->Hour;
    *mi = t->Minute;
    *s = t->Second;
    *fsec = t->Fsec;
    return OCI_SUCCESS;
}
