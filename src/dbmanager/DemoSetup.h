#pragma once
// The embedded demo: two Firebird database files in one folder — a source
// with the product schema and demo rows, a target with the schema and no
// rows — and the two stored configurations "demo_source" and "demo_target"
// that name them. Running it again makes both databases anew and updates
// the configurations, so nothing piles up.
//
// The schema comes from the product schema library (libvelumbra.so, loaded
// from the program folder), exactly as the configuration manager gets it.
//
// Thread rules: one call at a time, on the caller's thread. The built-in
// drivers must be registered and the configuration store reachable.

#include <functional>
#include <string>

#include "dbmanager/DemoData.h"
#include "platform/ParamText.h"

namespace trovix::demo {

inline constexpr const char* kSourceConfig = "demo_source";
inline constexpr const char* kTargetConfig = "demo_target";
inline constexpr const char* kSourceFile = "demo_source.fdb";
inline constexpr const char* kTargetFile = "demo_target.fdb";

struct DemoSetupOptions {
    std::string Dir = "demo";  // made when missing; relative to the current folder
    DemoOptions Data;          // rows of the source
    std::function<void(const std::string&)> Progress;
};

struct DemoSetupResult {
    std::string SourcePath;  // absolute paths of the two database files
    std::string TargetPath;
    DemoSummary Summary;
};

// The configuration text of an embedded demo database: Firebird, SQL dialect
// 1, WIN1251, the SYSDBA login with the installation's default password.
ParamText DemoConfig(const std::string& databasePath);

// Creates (or makes anew) the pair and stores both configurations. Throws
// DemoError (or what the database layer, the store or the library loader
// throws) with what failed; a failure leaves the configurations of the
// databases made so far stored.
DemoSetupResult CreateDemo(const DemoSetupOptions& options);

}  // namespace trovix::demo
