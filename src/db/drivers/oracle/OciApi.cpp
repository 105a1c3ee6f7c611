/*
 * Finds the Oracle client library at run time with dlopen and fills an OciApi table of function
 * pointers from it with dlsym. PlanSearch turns the environment variable, the installation setting
 * or ORACLE_HOME into three things: a list of files to try, a readable list of places, and a cache
 * key. LoadOci tries the files in order and binds every entry point from the first one that loads.
 * It keeps the table in a process-wide map under that key. When nothing loads, or a loaded library
 * lacks an entry point, it throws DbError.
 */
#include "db/drivers/oracle/OciApi.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "db/DbError.h"
#include "platform/Settings.h"
#include "platform/Text.h"

namespace trovix::db::oracle {

namespace {

// A failing stat, from a missing path or no permission, reads as not a folder, so the value is
// then tried as a file path.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // Avoids a doubled slash: "/opt/ic/" and "/opt/ic" both give "/opt/ic/x"; an empty folder
    // leaves the bare name.
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

template <typename Fn>
bool Bind(void* lib, const char* name, Fn& fn, std::string& missing) {
    // A missing symbol leaves a null pointer; only the first missing name is recorded, so later
    // misses do not overwrite it.
    fn = reinterpret_cast<Fn>(dlsym(lib, name));
    if (!fn && missing.empty()) missing = name;
    return fn != nullptr;
}

// Fills every entry point; the name of the first one missing otherwise.
std::string BindAll(void* lib, OciApi& api) {
    std::string missing;
// Each use binds the struct member of the same name as the exported symbol, so the two spellings
// must match exactly.
#define TROVIX_OCI_BIND(fn) Bind(lib, #fn, api.fn, missing)
    TROVIX_OCI_BIND(OCIEnvNlsCreate);
    TROVIX_OCI_BIND(OCIHandleAlloc);
    TROVIX_OCI_BIND(OCIHandleFree);
    TROVIX_OCI_BIND(OCIDescriptorAlloc);
    TROVIX_OCI_BIND(OCIDescriptorFree);
    TROVIX_OCI_BIND(OCIAttrSet);
    TROVIX_OCI_BIND(OCIAttrGet);
    TROVIX_OCI_BIND(OCIParamGet);
    TROVIX_OCI_BIND(OCIErrorGet);
    TROVIX_OCI_BIND(OCINlsCharSetNameToId);
    TROVIX_OCI_BIND(OCIServerAttach);
    TROVIX_OCI_BIND(OCIServerDetach);
    TROVIX_OCI_BIND(OCISessionBegin);
    TROVIX_OCI_BIND(OCISessionEnd);
    TROVIX_OCI_BIND(OCIStmtPrepare2);
    TROVIX_OCI_BIND(OCIStmtRelease);
    TROVIX_OCI_BIND(OCIStmtExecute);
    TROVIX_OCI_BIND(OCIStmtFetch2);
    TROVIX_OCI_BIND(OCIBindByPos);
    TROVIX_OCI_BIND(OCIDefineByPos);
    TROVIX_OCI_BIND(OCITransCommit);
    TROVIX_OCI_BIND(OCITransRollback);
    TROVIX_OCI_BIND(OCIBreak);
    TROVIX_OCI_BIND(OCIReset);
    TROVIX_OCI_BIND(OCILobCreateTemporary);
    TROVIX_OCI_BIND(OCILobFreeTemporary);
    TROVIX_OCI_BIND(OCILobGetLength2);
    TROVIX_OCI_BIND(OCILobRead2);
    TROVIX_OCI_BIND(OCILobWrite2);
    TROVIX_OCI_BIND(OCIDateTimeConstruct);
    TROVIX_OCI_BIND(OCIDateTimeGetDate);
    TROVIX_OCI_BIND(OCIDateTimeGetTime);
#undef TROVIX_OCI_BIND
    // Every entry point is attempted even after a miss, so a non-empty result means some pointers
    // are null and the table must not be used.
    return missing;
}

// Where the client is looked for: the files to try, and how each step reads
// in the error text.
struct SearchPlan {
    std::vector<std::string> Files;   // paths, or bare names for the loader's search path
    std::vector<std::string> Places;  // for people
    // For example "explicit:/opt/ic", "home:/u01/lib|search" or "|search".
    std::string Key;                  // what a loaded library is kept under
};

SearchPlan PlanSearch() {
    SearchPlan plan;
    std::string explicitPlace, explicitFrom;
    // The environment variable wins over the setting; an empty variable counts as unset, and a
    // blank setting is ignored after trimming.
    if (const char* env = std::getenv("TROVIX_ORACLE_CLIENT"); env && *env) {
        explicitPlace = env;
        explicitFrom = "the environment variable TROVIX_ORACLE_CLIENT";
    } else if (auto setting = InstallationSetting("OracleClientLib"); setting && !Trim(*setting).empty()) {
        explicitPlace = std::string(Trim(*setting));
        explicitFrom = "the setting OracleClientLib";
    }
    if (!explicitPlace.empty()) {
        // A location named by the operator is the only one tried: loading
        // some other client from the search path instead would hide the
        // mistake.
        if (IsFolder(explicitPlace)) {
            // For a folder, each library name is tried inside it, in OciLibraryNames order.
            for (const std::string& n : OciLibraryNames()) plan.Files.push_back(JoinPath(explicitPlace, n));
            plan.Places.push_back("the folder " + explicitPlace + " (from " + explicitFrom + ")");
        } else {
            plan.Files.push_back(explicitPlace);
            plan.Places.push_back("the file " + explicitPlace + " (from " + explicitFrom + ")");
        }
        plan.Key = "explicit:" + explicitPlace;
        return plan;
    }
    // Without an explicit location, ORACLE_HOME/lib is tried before the bare names on the loader's
    // path.
    if (const char* home = std::getenv("ORACLE_HOME"); home && *home) {
        const std::string lib = JoinPath(home, "lib");
        for (const std::string& n : OciLibraryNames()) plan.Files.push_back(JoinPath(lib, n));
        plan.Places.push_back("the folder " + lib + " (from ORACLE_HOME)");
        plan.Key = "home:" + lib;
    }
    for (const std::string& n : OciLibraryNames()) plan.Files.push_back(n);
    plan.Places.push_back("the loader's search path (LD_LIBRARY_PATH, /etc/ld.so.conf)");
    plan.Key += "|search";
    return plan;
}

}  // namespace

const std::vector<std::string>& OciLibraryNames() {
    // The unversioned name comes first, then versioned names in descending version order.
    static const std::vector<std::string> names = {"libclntsh.so", "libclntsh.so.23.1", "libclntsh.so.21.1",
                                                   "libclntsh.so.19.1", "libclntsh.so.18.1", "libclntsh.so.12.1",
                                                   "libclntsh.so.11.1"};
    return names;
}

const OciApi& LoadOci() {
    // Loaded libraries stay for the life of the process (connections keep
    // pointers into them); a changed location setting loads anew.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<OciApi>> loaded;
    // The plan is rebuilt on every call, before taking the lock, so a changed variable or setting
    // produces a new key and a fresh load.
    const SearchPlan plan = PlanSearch();
    std::lock_guard lock(mutex);
    // Only successful loads are cached; after a failure each call searches again.
    if (auto it = loaded.find(plan.Key); it != loaded.end()) return *it->second;

    std::string firstLoadError;
    for (const std::string& file : plan.Files) {
        // RTLD_NOW resolves all symbols at load time, so an incomplete library fails here;
        // RTLD_LOCAL keeps its symbols out of the global namespace.
        void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            // A file that exists but cannot be loaded (wrong architecture,
            // missing libaio) says more than "not found" does.
            const bool pathGiven = file.find('/') != std::string::npos;
            struct stat st {};
            // Only the first relevant failure is kept. A path counts only if the file exists. A
            // bare name counts only if the error is something other than "No such file", so a
            // plain miss on the search path is not reported as a load failure.
            if (firstLoadError.empty() && (!pathGiven || stat(file.c_str(), &st) == 0)) {
                // dlerror is read right after the failing dlopen, before any other dl call can
                // replace its text.
                const char* why = dlerror();
                const std::string text = why ? why : "";
                if (pathGiven || text.find("No such file") == std::string::npos) firstLoadError = text;
            }
            continue;
        }
        auto api = std::make_unique<OciApi>();
        const std::string missing = BindAll(lib, *api);
        // A library that loads but lacks an entry point ends the search with this error; later
        // files are not tried.
        if (!missing.empty())
            throw DbError("The Oracle client library " + file + " lacks the function " + missing +
                          "; install Oracle Instant Client 11.2 or newer (the basic package)");
        // The reference is taken before the unique_ptr moves into the map; the pointee itself
        // stays put, so the reference remains valid for the life of the process.
        const OciApi& result = *api;
        loaded.emplace(plan.Key, std::move(api));
        return result;
    }
    std::string places;
    // Places are joined with "; ", e.g. "the folder /u01/lib (from ORACLE_HOME); the loader's
    // search path (...)".
    for (std::size_t i = 0; i < plan.Places.size(); ++i) places += (i ? "; " : "") + plan.Places[i];
    std::string message = "The Oracle client library (libclntsh.so) was not found. Looked in: " + places + ".";
    if (!firstLoadError.empty()) message += " Loading failed with: " + firstLoadError + ".";
    message +=
        " Install Oracle Instant Client (the basic package) and name its folder in the environment variable "
        "TROVIX_ORACLE_CLIENT or the setting OracleClientLib (trovix.conf), or set ORACLE_HOME, or add the "
        "folder to LD_LIBRARY_PATH.";
    throw DbError(message);
}

}  // namespace trovix::db::oracle
