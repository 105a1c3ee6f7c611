#include "db/drivers/firebird/FbApi.h"

#include <ibase.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Text.h"

namespace trovix::db::firebird {

Firebird::IMaster* Master() {
    static Firebird::IMaster* master = Firebird::fb_get_master_interface();
    return master;
}

Firebird::IUtil* Util() {
    static Firebird::IUtil* util = Master()->getUtilInterface();
    return util;
}

namespace {
bool IsNetworkCode(intptr_t code) {
    switch (code) {
        case isc_network_error:
        case isc_net_connect_err:
        case isc_net_connect_listen_err:
        case isc_net_event_connect_err:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_lost_db_connection:
        case isc_conn_lost:
        case isc_net_event_connect_timeout:
            return true;
        default:
            return false;
    }
}

template <typename Pred>
bool AnyCode(Firebird::IStatus* status, Pred pred) {
    const intptr_t* v = status->getErrors();
    // The vector is a sequence of clusters: isc_arg_gds code, or an argument
    // type followed by its value (two words for isc_arg_cstring).
    for (std::size_t i = 0; v[i] != isc_arg_end;) {
        const intptr_t kind = v[i];
        if (kind == isc_arg_gds && pred(v[i + 1])) return true;
        i += kind == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

bool IsConstraintCode(intptr_t code) {
    switch (code) {
        case isc_unique_key_violation:
        case isc_no_dup:
        case isc_foreign_key:
        case isc_foreign_key_notfound:
        case isc_foreign_key_references_present:
        case isc_primary_key_ref:
        case isc_check_constraint:
        case isc_not_valid:
        case isc_not_valid_for:
        case isc_not_valid_for_var:
            return true;
        default:
            return false;
    }
}

// The category of a status vector. A broken link shows anywhere in the
// vector (the first code may be the operation that was under way); the
// constraint codes lead the vector of the statement they stopped.
DbErrorCategory CategoryOf(Firebird::IStatus* status, std::string_view sqlState) {
    if (AnyCode(status, IsNetworkCode) || HasErrorCode(status, isc_att_shutdown))
        return DbErrorCategory::ConnectionLost;
    if (HasErrorCode(status, isc_cancelled)) return DbErrorCategory::Cancelled;
    if (AnyCode(status, IsConstraintCode)) return DbErrorCategory::ConstraintViolation;
    // A failed read or write of the database's file (a full disk, above all)
    // comes with SQLSTATE 08001, as a broken link does, yet the attachment
    // lives on: the transaction rolls back and the statements that follow
    // (switching a target's triggers on again) still reach the database.
    if (HasErrorCode(status, isc_io_error)) return DbErrorCategory::StorageFailed;
    return CategoryOfSqlState(sqlState);
}
}  // namespace

bool HasErrorCode(Firebird::IStatus* status, intptr_t code) {
    return AnyCode(status, [code](intptr_t c) { return c == code; });
}

DbError MakeError(Firebird::IStatus* status, std::int64_t failedRow) {
    std::vector<char> buf(16384);
    const unsigned n = Util()->formatStatus(buf.data(), static_cast<unsigned>(buf.size()), status);
    std::string raw(buf.data(), std::min<std::size_t>(n, buf.size()));
    // formatStatus starts every message after the first with "-".
    std::string message;
    for (const std::string& line : SplitLines(raw)) {
        std::string_view l = line;
        if (!l.empty() && l.front() == '-') l.remove_prefix(1);
        if (l.empty()) continue;
        if (!message.empty()) message += '\n';
        message += l;
    }
    const intptr_t* v = status->getErrors();
    std::int64_t code = 0;
    if (v[0] == isc_arg_gds) code = v[1];
    if (message.empty()) message = "Firebird reported an error without a message (code " + std::to_string(code) + ")";
    char state[6] = {};
    fb_sqlstate(state, v);
    std::string sqlState(state, strnlen(state, sizeof state));
    const DbErrorCategory category = CategoryOf(status, sqlState);
    return DbError(message, code, std::move(sqlState), failedRow, category);
}

Status::Status() : status_(Master()->getStatus()), wrapper_(status_) {}

Status::~Status() { status_->dispose(); }

DbError Status::Error(std::int64_t failedRow) {
    DbError e = MakeError(&wrapper_, failedRow);
    wrapper_.init();
    return e;
}

void Status::Throw(std::int64_t failedRow) { throw Error(failedRow); }

}  // namespace trovix::db::firebird
