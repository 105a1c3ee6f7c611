#pragma once
// The part of the Oracle Call Interface this driver uses, declared here from
// Oracle's published OCI reference, and the loader that finds the client
// library (libclntsh.so) at the first Oracle connection. Nothing of Oracle's
// is linked at build time: a machine without the Oracle client runs every
// other driver, and an Oracle connection there fails with one error naming
// the places looked at and what to install.
//
// Thread rules: LoadOci may be called from any thread; the first successful
// load is kept for the life of the process. The client is created in
// threaded mode, so handles of different connections may be used on
// different threads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trovix::db::oracle {

// OCI's scalar types.
using ub1 = std::uint8_t;
using sb1 = std::int8_t;
using ub2 = std::uint16_t;
using sb2 = std::int16_t;
using ub4 = std::uint32_t;
using sb4 = std::int32_t;
using oraub8 = std::uint64_t;
using sword = int;
using OraText = unsigned char;
using boolean = int;

// Handles and descriptors are opaque to the caller.
struct OCIEnv;
struct OCIError;
struct OCISvcCtx;
struct OCIServer;
struct OCISession;
struct OCIStmt;
struct OCIBind;
struct OCIDefine;
struct OCIParam;
struct OCILobLocator;
struct OCIDateTime;
struct OCISnapshot;

// Return codes.
constexpr sword OCI_SUCCESS = 0;
constexpr sword OCI_SUCCESS_WITH_INFO = 1;
constexpr sword OCI_NO_DATA = 100;
constexpr sword OCI_ERROR = -1;
constexpr sword OCI_INVALID_HANDLE = -2;
constexpr sword OCI_NEED_DATA = 99;
constexpr sword OCI_STILL_EXECUTING = -3123;

// Modes.
constexpr ub4 OCI_DEFAULT = 0x0;
constexpr ub4 OCI_THREADED = 0x1;
constexpr ub4 OCI_SYSDBA = 0x2;
constexpr ub4 OCI_SYSOPER = 0x4;
constexpr ub4 OCI_DESCRIBE_ONLY = 0x10;
constexpr ub4 OCI_STMT_CACHE = 0x40;
constexpr ub4 OCI_BATCH_ERRORS = 0x80;
constexpr ub4 OCI_STRLS_CACHE_DELETE = 0x10;
constexpr ub4 OCI_NTV_SYNTAX = 1;
constexpr ub4 OCI_CRED_RDBMS = 1;
constexpr ub2 OCI_FETCH_NEXT = 0x02;
constexpr ub1 OCI_ONE_PIECE = 0;
constexpr ub1 OCI_TEMP_BLOB = 1;
constexpr ub1 OCI_TEMP_CLOB = 2;
constexpr ub2 OCI_DURATION_SESSION = 10;

// Handle and descriptor types.
constexpr ub4 OCI_HTYPE_ENV = 1;
constexpr ub4 OCI_HTYPE_ERROR = 2;
constexpr ub4 OCI_HTYPE_SVCCTX = 3;
constexpr ub4 OCI_HTYPE_STMT = 4;
constexpr ub4 OCI_HTYPE_SERVER = 8;
constexpr ub4 OCI_HTYPE_SESSION = 9;
constexpr ub4 OCI_DTYPE_LOB = 50;
constexpr ub4 OCI_DTYPE_PARAM = 53;
constexpr ub4 OCI_DTYPE_TIMESTAMP = 68;

// Attributes.
constexpr ub4 OCI_ATTR_DATA_SIZE = 1;
constexpr ub4 OCI_ATTR_DATA_TYPE = 2;
constexpr ub4 OCI_ATTR_NAME = 4;
constexpr ub4 OCI_ATTR_PRECISION = 5;
constexpr ub4 OCI_ATTR_SCALE = 6;
constexpr ub4 OCI_ATTR_IS_NULL = 7;
constexpr ub4 OCI_ATTR_SERVER = 6;
constexpr ub4 OCI_ATTR_SESSION = 7;
constexpr ub4 OCI_ATTR_ROW_COUNT = 9;
constexpr ub4 OCI_ATTR_PREFETCH_ROWS = 11;
constexpr ub4 OCI_ATTR_PARAM_COUNT = 18;
constexpr ub4 OCI_ATTR_USERNAME = 22;
constexpr ub4 OCI_ATTR_PASSWORD = 23;
constexpr ub4 OCI_ATTR_STMT_TYPE = 24;
constexpr ub4 OCI_ATTR_CHARSET_FORM = 32;
constexpr ub4 OCI_ATTR_NUM_DML_ERRORS = 73;
constexpr ub4 OCI_ATTR_DML_ROW_OFFSET = 74;
constexpr ub4 OCI_ATTR_ROWS_FETCHED = 197;
constexpr ub4 OCI_ATTR_CHAR_SIZE = 286;

// External data types.
constexpr ub2 SQLT_CHR = 1;
constexpr ub2 SQLT_NUM = 2;
constexpr ub2 SQLT_INT = 3;
constexpr ub2 SQLT_FLT = 4;
constexpr ub2 SQLT_STR = 5;
constexpr ub2 SQLT_LNG = 8;
constexpr ub2 SQLT_DAT = 12;
constexpr ub2 SQLT_BFLOAT = 21;
constexpr ub2 SQLT_BDOUBLE = 22;
constexpr ub2 SQLT_BIN = 23;
constexpr ub2 SQLT_LBI = 24;
constexpr ub2 SQLT_AFC = 96;
constexpr ub2 SQLT_IBFLOAT = 100;
constexpr ub2 SQLT_IBDOUBLE = 101;
constexpr ub2 SQLT_RDD = 104;
constexpr ub2 SQLT_CLOB = 112;
constexpr ub2 SQLT_BLOB = 113;
constexpr ub2 SQLT_DATE = 184;
constexpr ub2 SQLT_TIMESTAMP = 187;
constexpr ub2 SQLT_TIMESTAMP_TZ = 188;
constexpr ub2 SQLT_TIMESTAMP_LTZ = 232;

// Character set forms and ids.
constexpr ub1 SQLCS_IMPLICIT = 1;
constexpr ub1 SQLCS_NCHAR = 2;
constexpr ub2 kCharsetAl32Utf8 = 873;

// Statement types (OCI_ATTR_STMT_TYPE).
constexpr ub2 OCI_STMT_SELECT = 1;
constexpr ub2 OCI_STMT_UPDATE = 2;
constexpr ub2 OCI_STMT_DELETE = 3;
constexpr ub2 OCI_STMT_INSERT = 4;
constexpr ub2 OCI_STMT_MERGE = 16;

// Indicator of a NULL value.
constexpr sb2 OCI_IND_NULL = -1;

// The entry points, filled from the loaded library.
struct OciApi {
    sword (*OCIEnvNlsCreate)(OCIEnv** envp, ub4 mode, void* ctxp, void* (*malocfp)(void*, std::size_t),
                             void* (*ralocfp)(void*, void*, std::size_t), void (*mfreefp)(void*, void*),
                             std::size_t xtramemSz, void** usrmempp, ub2 charset, ub2 ncharset);
    sword (*OCIHandleAlloc)(const void* parenth, void** hndlpp, ub4 type, std::size_t xtramemSz,
                            void** usrmempp);
    sword (*OCIHandleFree)(void* hndlp, ub4 type);
    sword (*OCIDescriptorAlloc)(const void* parenth, void** descpp, ub4 type, std::size_t xtramemSz,
                                void** usrmempp);
    sword (*OCIDescriptorFree)(void* descp, ub4 type);
    sword (*OCIAttrSet)(void* trgthndlp, ub4 trghndltyp, void* attributep, ub4 size, ub4 attrtype,
                        OCIError* errhp);
    sword (*OCIAttrGet)(const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep, ub4 attrtype,
                        OCIError* errhp);
    sword (*OCIParamGet)(const void* hndlp, ub4 htype, OCIError* errhp, void** parmdpp, ub4 pos);
    sword (*OCIErrorGet)(void* hndlp, ub4 recordno, OraText* sqlstate, sb4* errcodep, OraText* bufp,
                         ub4 bufsiz, ub4 type);
    ub2 (*OCINlsCharSetNameToId)(void* hndl, const OraText* name);
    sword (*OCIServerAttach)(OCIServer* srvhp, OCIError* errhp, const OraText* dblink, sb4 dblinkLen, ub4 mode);
    sword (*OCIServerDetach)(OCIServer* srvhp, OCIError* errhp, ub4 mode);
    sword (*OCISessionBegin)(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 credt, ub4 mode);
    sword (*OCISessionEnd)(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 mode);
    sword (*OCIStmtPrepare2)(OCISvcCtx* svchp, OCIStmt** stmthp, OCIError* errhp, const OraText* stmt,
                             ub4 stmtLen, const OraText* key, ub4 keylen, ub4 language, ub4 mode);
    sword (*OCIStmtRelease)(OCIStmt* stmthp, OCIError* errhp, const OraText* key, ub4 keylen, ub4 mode);
    sword (*OCIStmtExecute)(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters, ub4 rowoff,
                            const OCISnapshot* snapIn, OCISnapshot* snapOut, ub4 mode);
    sword (*OCIStmtFetch2)(OCIStmt* stmthp, OCIError* errhp, ub4 nrows, ub2 orientation, sb4 scrollOffset,
                           ub4 mode);
    sword (*OCIBindByPos)(OCIStmt* stmtp, OCIBind** bindp, OCIError* errhp, ub4 position, void* valuep,
                          sb4 valueSz, ub2 dty, void* indp, ub2* alenp, ub2* rcodep, ub4 maxarrLen,
                          ub4* curelep, ub4 mode);
    sword (*OCIDefineByPos)(OCIStmt* stmtp, OCIDefine** defnp, OCIError* errhp, ub4 position, void* valuep,
                            sb4 valueSz, ub2 dty, void* indp, ub2* rlenp, ub2* rcodep, ub4 mode);
    sword (*OCITransCommit)(OCISvcCtx* svchp, OCIError* errhp, ub4 flags);
    sword (*OCITransRollback)(OCISvcCtx* svchp, OCIError* errhp, ub4 flags);
    sword (*OCIBreak)(void* hndlp, OCIError* errhp);
    sword (*OCIReset)(void* hndlp, OCIError* errhp);
    sword (*OCILobCreateTemporary)(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, ub2 csid, ub1 csfrm,
                                   ub1 lobtype, boolean cache, ub2 duration);
    sword (*OCILobFreeTemporary)(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp);
    sword (*OCILobGetLength2)(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, oraub8* lenp);
    sword (*OCILobRead2)(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, oraub8* byteAmtp,
                         oraub8* charAmtp, oraub8 offset, void* bufp, oraub8 bufl, ub1 piece, void* ctxp,
                         void* cbfp, ub2 csid, ub1 csfrm);
    sword (*OCILobWrite2)(OCISvcCtx* svchp, OCIError* errhp, OCILobLocator* locp, oraub8* byteAmtp,
                          oraub8* charAmtp, oraub8 offset, void* bufp, oraub8 buflen, ub1 piece, void* ctxp,
                          void* cbfp, ub2 csid, ub1 csfrm);
    sword (*OCIDateTimeConstruct)(void* hndl, OCIError* err, OCIDateTime* datetime, sb2 year, ub1 month, ub1 day,
                                  ub1 hour, ub1 min, ub1 sec, ub4 fsec, OraText* timezone,
                                  std::size_t timezoneLength);
    sword (*OCIDateTimeGetDate)(void* hndl, OCIError* err, const OCIDateTime* date, sb2* year, ub1* month,
                                ub1* day);
    sword (*OCIDateTimeGetTime)(void* hndl, OCIError* err, OCIDateTime* datetime, ub1* hour, ub1* min, ub1* sec,
                                ub4* fsec);
};

// The file names of the client library, in the order they are tried in a
// folder and on the loader's search path.
const std::vector<std::string>& OciLibraryNames();

// The client library, loaded on first use. Looks, in this order, at the
// environment variable TROVIX_ORACLE_CLIENT, the installation setting
// OracleClientLib (InstallationSetting: registry, then trovix.conf; each a
// library file or a folder holding it), $ORACLE_HOME/lib, and the loader's search path. Throws DbError naming
// every place looked at and what to install when no client is found, or
// naming the entry point a found library lacks.
const OciApi& LoadOci();

}  // namespace trovix::db::oracle
