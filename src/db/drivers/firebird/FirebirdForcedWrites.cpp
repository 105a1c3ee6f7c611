// Forced writes of a Firebird database: reading the mode and switching it
// through the services manager (isc_action_svc_properties with
// isc_spb_prp_write_mode), the way the server's own tools switch it. The
// switch is a property of the database, not of the attachment: it holds for
// every attachment and stays in the header page until it is switched again.
//
// What switching back on guarantees. The engine marks the header page and
// from then on opens the database file for synchronous writes, so every page
// written later is on disk when its write returns. Pages written while forced
// writes were off went to the operating system's cache and are not flushed by
// the switch itself (on Linux the engine closes and reopens the file with
// O_DSYNC, and closing a file flushes nothing). For an embedded database the
// file is on this machine, so after switching on the driver calls fsync on
// that file: fsync writes every cached page of the file, whichever descriptor
// wrote it, and returns when the disk has them. The run's rows are committed
// before the switch, and a commit hands the transaction's pages to the
// operating system, so after the fsync they are on disk. For a database on a
// server the file is out of reach: its cached pages reach the disk by the
// server's operating system within its write-back delay (half a minute on a
// default Linux), and a crash of that machine within that delay can lose
// them.

#include <fcntl.h>
#include <ibase.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "db/DbError.h"
#include "db/drivers/firebird/FirebirdConnection.h"

namespace trovix::db::firebird {

namespace {

// "host:path" or "host/port:path" -> {"host:service_mgr", "path"};
// "inet://host:port/path" -> {"inet://host:port/service_mgr", "path"}.
std::pair<std::string, std::string> SplitServer(const std::string& target) {
    if (const std::size_t scheme = target.find("://"); scheme != std::string::npos) {
        const std::size_t slash = target.find('/', scheme + 3);
        if (slash == std::string::npos) return {target + "/service_mgr", std::string()};
        return {target.substr(0, slash + 1) + "service_mgr", target.substr(slash + 1)};
    }
    const std::size_t colon = target.find(':');
    if (colon == std::string::npos) return {"service_mgr", target};
    return {target.substr(0, colon + 1) + "service_mgr", target.substr(colon + 1)};
}

void AppendClumplet(std::string& spb, unsigned char tag, const std::string& value) {
    spb += static_cast<char>(tag);
    spb += static_cast<char>(value.size() & 0xFF);
    spb += static_cast<char>((value.size() >> 8) & 0xFF);
    spb += value;
}

// Makes what the operating system holds of the file durable.
void SyncFile(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw DbError("Firebird: cannot open the database file \"" + file +
                      "\" to write its cached pages to disk: " + std::strerror(errno));
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        throw DbError("Firebird: writing the cached pages of \"" + file + "\" to disk failed: " + std::strerror(err) +
                      "; check the disk before relying on the copied rows");
}

}  // namespace

void FirebirdConnection::SetTarget(const std::string& target, bool remote, const std::string& user,
                                   const std::string& password, const std::string& role) {
    service_ = ServiceTarget{};
    service_.Remote = remote;
    if (remote) {
        std::tie(service_.Service, service_.Database) = SplitServer(target);
    } else {
        service_.Service = "service_mgr";
        service_.Database = target;
    }
    service_.User = user;
    service_.Password = password;
    service_.Role = role;
}

bool FirebirdConnection::ForcedWrites() {
    RequireOpen();
    std::unique_ptr<Cursor> c = OpenCursor("SELECT MON$FORCED_WRITES, MON$DATABASE_NAME FROM MON$DATABASE", {}, {});
    Block b;
    if (c->Fetch(b, 1) != 1) throw DbError("Firebird: MON$DATABASE returned no row");
    const bool on = b.Data[0].Int(0) != 0;
    if (!service_.Remote) service_.LocalFile = std::string(b.Data[1].Bytes(0));
    c->Close();
    return on;
}

void FirebirdConnection::SetForcedWrites(bool on) {
    RequireOpen();
    Status st;
    Firebird::IXpbBuilder* spb = Util()->getXpbBuilder(&st, Firebird::IXpbBuilder::SPB_ATTACH, nullptr, 0);
    st.Check();
    spb->insertTag(&st, isc_spb_utf8_filename);
    if (!service_.User.empty()) spb->insertString(&st, isc_spb_user_name, service_.User.c_str());
    if (!service_.Password.empty()) spb->insertString(&st, isc_spb_password, service_.Password.c_str());
    if (!service_.Role.empty()) spb->insertString(&st, isc_spb_sql_role_name, service_.Role.c_str());
    spb->insertString(&st, isc_spb_config, service_.Remote ? "Providers=Remote" : "Providers=Engine12");
    if (st.Failed()) {
        DbError e = st.Error();
        spb->dispose();
        throw e;
    }
    Ref<Firebird::IProvider> provider(Master()->getDispatcher());
    Firebird::IService* svc = provider->attachServiceManager(&st, service_.Service.c_str(),
                                                             spb->getBufferLength(&st), spb->getBuffer(&st));
    spb->dispose();
    if (st.Failed()) {
        DbError e = st.Error();
        throw DbError("Firebird: cannot reach the services manager \"" + service_.Service +
                      "\" to switch forced writes: " + e.what());
    }
    Ref<Firebird::IService> svcRef(svc);
    std::string start;
    start += static_cast<char>(isc_action_svc_properties);
    AppendClumplet(start, isc_spb_dbname, service_.Database);
    start += static_cast<char>(isc_spb_prp_write_mode);
    start += static_cast<char>(on ? isc_spb_prp_wm_sync : isc_spb_prp_wm_async);
    svc->start(&st, static_cast<unsigned>(start.size()), reinterpret_cast<const unsigned char*>(start.data()));
    std::string failure;
    if (st.Failed()) {
        failure = st.Error().what();
    } else {
        // The action runs in the service; its end is the end of its output.
        const unsigned char item = isc_info_svc_line;
        unsigned char buffer[1024];
        for (int round = 0; round < 1000; ++round) {
            svc->query(&st, 0, nullptr, 1, &item, sizeof buffer, buffer);
            if (st.Failed()) {
                failure = st.Error().what();
                break;
            }
            if (buffer[0] != isc_info_svc_line) break;
            const unsigned length = buffer[1] | (buffer[2] << 8);
            if (length == 0) break;
        }
    }
    svc->detach(&st);
    if (st.Failed()) {
        st.Reset();
    } else {
        svcRef.Release();  // detach released it
    }
    if (!failure.empty())
        throw DbError(std::string("Firebird: switching forced writes ") + (on ? "on" : "off") + " failed: " + failure);
    if (ForcedWrites() != on)
        throw DbError(std::string("Firebird: the database still reports forced writes ") + (on ? "off" : "on") +
                      " after they were switched; check the login's rights (the owner or an administrator)");
    if (on && !service_.Remote && !service_.LocalFile.empty()) SyncFile(service_.LocalFile);
}

}  // namespace trovix::db::firebird
