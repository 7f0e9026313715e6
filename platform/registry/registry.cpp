// The registry on SQLite: one table of keys (a tree under four fixed roots) and one of values.
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <map>
#include <unordered_map>

#include "platform/com/oleauto.h"
#include "platform/paths/paths.h"

namespace platform::registry {
namespace com = platform::com;
namespace {

// ---- Case folding: names compare as their upper-case forms ----

char32_t UpperOf(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;  // Latin-1
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A: pairs, with two offset runs
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 32;  // Greek
  if (c >= 0x430 && c <= 0x44F) return c - 32;                 // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

// Upper-cases the letters of UTF-8 text; bytes that are not well-formed UTF-8 pass unchanged,
// so that distinct names stay distinct.
std::string Fold(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    char32_t c;
    if (!com::NextUtf8(s, &i, &c)) {
      out += s[i++];
      continue;
    }
    char32_t u = UpperOf(c);
    if (u == c)
      out.append(s.substr(start, i - start));
    else
      com::AppendUtf8(out, u);
  }
  return out;
}

// ---- Connection and handles ----

constexpr std::int64_t kRootIds[4] = {1, 2, 3, 4};

struct OpenKey {
  std::int64_t id;
  std::uint64_t generation;
};

std::recursive_mutex g_mutex;
sqlite3* g_db = nullptr;
std::string g_dbPath;
bool g_readOnly = false;         // this process may read the database and not change it
std::uint64_t g_generation = 1;  // changes whenever the connection closes
std::unordered_map<std::uint32_t, OpenKey> g_handles;
std::uint32_t g_nextHandle = 1;
int g_lastError = SQLITE_OK;   // the last failure of a database call, its system error
int g_lastErrno = 0;
std::string g_lastCause;       // and what it says of the registry
RegistryFailure g_failure;     // the last call that failed for the registry's storage
std::map<std::string, std::string> g_reported;  // the files whose fault this process has told

// Rights that change keys or values; denied when the registry can only be read.
constexpr REGSAM kWriteRights = 0x000D0026;  // set value, create subkey and link, delete, DACL, owner

constexpr const char* kTables = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES reg_keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  folded TEXT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS reg_keys_child ON reg_keys(parent, folded);
CREATE TABLE IF NOT EXISTS reg_values(
  key INTEGER NOT NULL REFERENCES reg_keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, folded));
)sql";
constexpr const char* kRoots = R"sql(
INSERT OR IGNORE INTO reg_keys(id, parent, name, folded) VALUES
  (1, NULL, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'),
  (2, NULL, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),
  (3, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),
  (4, NULL, 'HKEY_USERS', 'HKEY_USERS');
)sql";

// Tells once, on the standard error stream, what keeps the registry file from being used.
void Report(const std::string& path, const std::string& problem) {
  if (!g_reported.emplace(path, problem).second) return;
  std::fprintf(stderr, "registry: %s: %s\n", path.c_str(), problem.c_str());
}

std::string SystemProblem(int error) {
  if (error == EACCES || error == EPERM) return "no permission";
  if (error == EISDIR) return "is a folder, not a database";
  return error ? std::strerror(error) : "cannot be opened";
}

constexpr const char* kNoRightToChange = "no permission to change the registry";

// What a failed database call says of the file; empty when it says nothing of it (a change
// refused for want of rights, a missing table).
std::string FileProblem(int rc, int error) {
  if (rc == SQLITE_READONLY_ROLLBACK) return "an interrupted change needs a user who may write it";
  switch (rc & 0xFF) {
    case SQLITE_NOTADB: return "not a database";
    case SQLITE_CORRUPT: return "damaged (the database is malformed)";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "locked by another program";
    case SQLITE_IOERR: return error ? std::string("read or write error: ") + std::strerror(error)
                                    : "read or write error";
    case SQLITE_FULL: return "the disk is full";
    case SQLITE_CANTOPEN: return SystemProblem(error);
    default: return "";
  }
}

// Keeps a failed open's cause, told on the standard error stream.
void OpenFailed(const std::string& path, int rc, int error, const std::string& problem) {
  g_lastError = rc;
  g_lastErrno = error;
  g_lastCause = problem;
  Report(path, problem);
}

// Keeps a failed call's code and cause; tells what is wrong with the file when that is the
// cause.
void Note(int rc) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  g_lastError = rc;
  g_lastErrno = g_db ? sqlite3_system_errno(g_db) : 0;
  std::string problem = FileProblem(rc, g_lastErrno);
  const int primary = rc & 0xFF;
  if (primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_AUTH)
    g_lastCause = problem.empty() ? kNoRightToChange : problem;
  else if (!problem.empty())
    g_lastCause = problem;
  else
    g_lastCause = g_db ? sqlite3_errmsg(g_db) : sqlite3_errstr(rc);
  if (!g_dbPath.empty() && primary != SQLITE_CANTOPEN && !problem.empty())
    Report(g_dbPath, problem);
}

// Keeps the failure of a call for the registry's storage, for LastRegistryFailure.
LONG Failed(LONG code, const std::string& cause) {
  g_failure.code = code;
  g_failure.cause = cause;
  auto told = g_reported.find(RegistryFile());
  g_failure.told = told != g_reported.end() && told->second == cause;
  return code;
}

// The Windows code of the last failed database call: a change refused for want of rights is
// denied access, anything else is a failure of the registry's storage.
LONG IoFailed() {
  int primary = g_lastError & 0xFF;
  LONG code = ERROR_REGISTRY_IO_FAILED;
  if (primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_AUTH)
    code = ERROR_ACCESS_DENIED;
  if (primary == SQLITE_CANTOPEN && (g_lastErrno == EACCES || g_lastErrno == EPERM))
    code = ERROR_ACCESS_DENIED;
  return Failed(code, g_lastCause.empty() ? "cannot be used" : g_lastCause);
}

// A change asked of a registry this process may only read.
LONG ReadOnlyDenied() { return Failed(ERROR_ACCESS_DENIED, kNoRightToChange); }

void CloseLocked() {
  if (g_db) sqlite3_close_v2(g_db);
  g_db = nullptr;
  g_dbPath.clear();
  g_readOnly = false;
  g_handles.clear();
  ++g_generation;
}

// Runs a setup statement; waits out other processes' locks.
bool Exec(const char* sql) {
  int rc = SQLITE_OK;
  for (int tries = 0; tries < 1500; ++tries) {
    rc = sqlite3_exec(g_db, sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) break;
    sqlite3_sleep(10);
  }
  Note(rc);
  return false;
}

// The connection for the current prefix, opened (and the schema made) when needed; null,
// with the failure noted and told once, when the file cannot be used.
sqlite3* Db();

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    prepared_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr);
    if (prepared_ != SQLITE_OK) st_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return st_ != nullptr; }
  Statement& Bind(int i, std::int64_t v) {
    if (st_) sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Statement& Bind(int i, std::string_view v) {
    // A null data pointer would bind SQL NULL; an empty name is still text.
    if (st_) sqlite3_bind_text(st_, i, v.data() ? v.data() : "", int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int i, const void* data, std::size_t n) {
    if (st_) sqlite3_bind_blob(st_, i, n ? data : "", int(n), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error; a lock the busy timeout does not cover is waited out.
  // A failure is noted (Note).
  int Step() {
    if (!st_) {
      Note(prepared_);
      return prepared_;
    }
    int rc = sqlite3_step(st_);
    for (int tries = 0; (rc & 0xFF) == SQLITE_BUSY && tries < 1500; ++tries) {
      sqlite3_sleep(10);
      sqlite3_reset(st_);
      rc = sqlite3_step(st_);
    }
    Note(rc);
    return rc;
  }
  std::int64_t Int(int col) { return sqlite3_column_int64(st_, col); }
  std::string Text(int col) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    return p ? std::string(p, std::size_t(sqlite3_column_bytes(st_, col))) : std::string();
  }
  const void* Blob(int col) { return sqlite3_column_blob(st_, col); }
  std::size_t Bytes(int col) { return std::size_t(sqlite3_column_bytes(st_, col)); }

 private:
  sqlite3_stmt* st_ = nullptr;
  int prepared_ = SQLITE_OK;
};

// ---- What a database file holds ----

// The application id a new registry gets ("QREG"). A registry made without one (0) is still
// a registry when its schema is exactly a registry's.
constexpr std::int32_t kApplicationId = 0x51524547;

// Runs of white space made one space.
std::string Squeezed(const std::string& s) {
  std::string out;
  for (char c : s) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (!space)
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  return out;
}

struct SchemaObject {
  std::string type, name, sql;  // name in lower case (SQLite's names ignore ASCII case)
  bool operator==(const SchemaObject&) const = default;
};

// The schema objects of db but SQLite's own, in name order; false (the failure noted) when
// they cannot be read.
bool ReadSchema(sqlite3* db, std::vector<SchemaObject>* out) {
  Statement st(db,
               "SELECT type, lower(name), sql FROM sqlite_master "
               "WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY lower(name), type");
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW)
    out->push_back({st.Text(0), st.Text(1), Squeezed(st.Text(2))});
  return rc == SQLITE_DONE;
}

// A table's column names, separated by ", ".
std::string Columns(sqlite3* db, const std::string& table) {
  Statement st(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
  st.Bind(1, table);
  std::string names;
  while (st.Step() == SQLITE_ROW) names += (names.empty() ? "" : ", ") + st.Text(0);
  return names;
}

// The schema a registry has, made in memory by the statements that make one.
struct Reference {
  std::vector<SchemaObject> objects;
  std::map<std::string, std::string> columns;  // of each table
};

const Reference& RegistrySchema() {
  static const Reference reference = [] {
    Reference r;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, kTables, nullptr, nullptr, nullptr) == SQLITE_OK &&
        ReadSchema(db, &r.objects)) {
      for (const SchemaObject& o : r.objects)
        if (o.type == "table") r.columns[o.name] = Columns(db, o.name);
    }
    sqlite3_close_v2(db);
    return r;
  }();
  return reference;
}

// What sets the schema objects of db apart from a registry's.
std::string Differences(sqlite3* db, const std::vector<SchemaObject>& objects) {
  const Reference& ref = RegistrySchema();
  std::vector<std::string> found;
  const auto named = [](const std::vector<SchemaObject>& list, const std::string& name) {
    return std::find_if(list.begin(), list.end(),
                        [&](const SchemaObject& o) { return o.name == name; });
  };
  for (const SchemaObject& want : ref.objects) {
    auto have = named(objects, want.name);
    if (have == objects.end()) {
      found.push_back("no " + want.type + " " + want.name);
    } else if (have->type != want.type) {
      found.push_back(want.name + " is a " + have->type + ", not a " + want.type);
    } else if (have->sql != want.sql) {
      std::string columns = want.type == "table" ? Columns(db, want.name) : "";
      if (want.type == "table" && columns != ref.columns.at(want.name))
        found.push_back("table " + want.name + " has the columns " + columns + ", not " +
                        ref.columns.at(want.name));
      else
        found.push_back(want.type + " " + want.name + " is defined otherwise");
    }
  }
  std::string others;
  for (const SchemaObject& o : objects)
    if (named(ref.objects, o.name) == ref.objects.end())
      others += (others.empty() ? "" : ", ") + o.type + " " + o.name;
  if (!others.empty()) found.push_back("it also holds " + others);
  std::string text;
  for (const std::string& f : found) text += (text.empty() ? "" : "; ") + f;
  return text;
}

enum class Holds { kUnread, kNothing, kRegistry, kOther };

// What the database holds, by its schema: nothing yet (a new registry may be made in it), a
// registry, or something else, told as a registry of another shape or as another program's
// database. kUnread when it cannot be read (the failure noted).
Holds Inspect(sqlite3* db, const std::string& path) {
  std::vector<SchemaObject> objects;
  if (!ReadSchema(db, &objects)) return Holds::kUnread;
  std::int64_t id = 0, version = 0;
  for (auto [pragma, value] :
       {std::pair{"PRAGMA application_id", &id}, {"PRAGMA user_version", &version}}) {
    Statement st(db, pragma);
    if (st.Step() != SQLITE_ROW) return Holds::kUnread;
    *value = st.Int(0);
  }
  std::string problem;
  char number[32];
  if (id != 0 && id != kApplicationId) {
    std::snprintf(number, sizeof number, "0x%08X", unsigned(id));
    problem = std::string("the database of another program, not a registry ") +
              "(its application id is " + number + ")";
  } else if (objects.empty()) {
    if (version == 0) return Holds::kNothing;
    problem = "the database of another program, not a registry (empty, its user version is " +
              std::to_string(version) + ")";
  } else if (objects == RegistrySchema().objects) {
    return Holds::kRegistry;
  } else if (std::none_of(objects.begin(), objects.end(), [](const SchemaObject& o) {
               return o.type == "table" && (o.name == "reg_keys" || o.name == "reg_values");
             })) {
    std::string tables;
    int listed = 0;
    for (const SchemaObject& o : objects) {
      if (o.type != "table" && o.type != "view") continue;
      if (++listed > 5) {
        tables += ", ...";
        break;
      }
      tables += (tables.empty() ? "" : ", ") + o.name;
    }
    problem = "the database of another program, not a registry (" +
              (tables.empty() ? std::string("it holds no table") : "its tables: " + tables) + ")";
  } else {
    problem = "a registry of another shape (" + Differences(db, objects) + ")";
  }
  OpenFailed(path, SQLITE_ERROR, 0, problem);
  return Holds::kOther;
}

// Opens the database of path: read-write when this process may change the file and its
// folder (the rollback journal is made beside it), else read-only; root may change any file
// it can reach. A database that holds nothing (an empty file, or a missing one) becomes a
// registry; one that holds anything but a registry is told and left as it is, unchanged.
// The journal mode is "delete": every commit lands in registry.db itself, which alone then
// holds the whole registry, and reading needs no file but it. A registry left in WAL mode by
// an earlier version is turned back, once no other process holds it open.
sqlite3* Open(const std::string& path) {
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  // With the rights the files will be opened with: the effective user's.
  const auto may = [](const std::string& p, int mode) {
    return ::faccessat(AT_FDCWD, p.c_str(), mode, AT_EACCESS) == 0;
  };
  const bool exists = may(path, F_OK);
  const bool readOnly = (exists && !may(path, W_OK)) || !may(folder, W_OK | X_OK);
  if (readOnly && !exists) {
    OpenFailed(path, SQLITE_CANTOPEN, errno, "cannot be created: " + SystemProblem(errno));
    return nullptr;
  }
  int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const int error = db ? sqlite3_system_errno(db) : errno;
    if (db) sqlite3_close_v2(db);
    std::string problem = FileProblem(rc, error);
    OpenFailed(path, rc, error, problem.empty() ? sqlite3_errstr(rc) : problem);
    return nullptr;
  }
  g_db = db;
  g_dbPath = path;
  g_readOnly = readOnly;
  sqlite3_busy_timeout(db, 15000);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);

  // Every failure is told: those Note tells, a file beside it that this user may not make
  // (the journal), and the rest by the database's own words.
  const auto failed = [&] {
    Report(path, g_lastCause);
    return nullptr;
  };
  Holds holds = Inspect(db, path);
  if (holds == Holds::kOther) return nullptr;
  if (holds == Holds::kUnread) return failed();
  int roots = 0;
  if (holds == Holds::kRegistry) {
    Statement probe(db, "SELECT count(*) FROM reg_keys WHERE id<=4");
    if (probe.Step() != SQLITE_ROW) return failed();
    roots = int(probe.Int(0));
  }
  if (!readOnly) sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  if (roots == 4) return db;
  if (readOnly) {
    OpenFailed(path, SQLITE_ERROR, 0,
               holds == Holds::kNothing
                   ? "holds no registry, and this user may not make one"
                   : "its root keys are missing, and this user may not add them");
    return nullptr;
  }
  // Made within one transaction, judged again there: another process may have made it since.
  if (!Exec("BEGIN IMMEDIATE")) return failed();
  holds = Inspect(db, path);
  char setId[48];
  std::snprintf(setId, sizeof setId, "PRAGMA application_id=%d", int(kApplicationId));
  bool ok = (holds == Holds::kNothing && Exec(kTables) && Exec(setId) && Exec(kRoots)) ||
            (holds == Holds::kRegistry && Exec(kRoots));
  if (!(Exec(ok ? "COMMIT" : "ROLLBACK") && ok)) return holds == Holds::kOther ? nullptr : failed();
  return db;
}

sqlite3* Db() {
  std::string path = RegistryFile();
  if (g_db && path == g_dbPath) return g_db;
  CloseLocked();
  if (!Open(path)) CloseLocked();
  return g_db;
}

// One transaction: rolled back unless committed.
class Transaction {
 public:
  // Without a connection the failure noted is the one that kept it from opening.
  Transaction(sqlite3* db, bool write) : db_(db) {
    if (!db) return;
    int rc = sqlite3_exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
    Note(rc);
    ok_ = rc == SQLITE_OK;
  }
  ~Transaction() {
    if (ok_ && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool ok() const { return ok_; }
  bool Commit() {
    done_ = true;
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    Note(rc);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }

 private:
  sqlite3* db_;
  bool ok_ = false;
  bool done_ = false;
};

constexpr std::int64_t kNoKey = -1;
constexpr std::int64_t kIoError = -2;

int RootIndex(HKEY key) {
  auto v = static_cast<std::uint32_t>(key);
  return (v >= 0x80000000u && v <= 0x80000003u) ? int(v - 0x80000000u) : -1;
}

bool KeyRowExists(sqlite3* db, std::int64_t id) {
  Statement st(db, "SELECT 1 FROM reg_keys WHERE id=?");
  return st.Bind(1, id).Step() == SQLITE_ROW;
}

// The key id behind a handle (inside a transaction), or an error code in *err.
std::int64_t Resolve(sqlite3* db, HKEY key, LONG* err) {
  int root = RootIndex(key);
  if (root >= 0) return kRootIds[root];
  auto it = g_handles.find(static_cast<std::uint32_t>(key));
  if (it == g_handles.end() || it->second.generation != g_generation) {
    *err = ERROR_INVALID_HANDLE;
    return kNoKey;
  }
  if (!KeyRowExists(db, it->second.id)) {
    *err = ERROR_KEY_DELETED;
    return kNoKey;
  }
  return it->second.id;
}

// Splits a path on "\", skipping empty components; false when a component is too long.
bool SplitPath(const char* path, std::vector<std::string_view>* parts) {
  parts->clear();
  if (!path) return true;
  std::string_view s(path);
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find('\\', start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view part = s.substr(start, end - start);
    if (part.size() > kMaxKeyNameLength) return false;
    if (!part.empty()) parts->push_back(part);
    start = end + 1;
  }
  return true;
}

std::int64_t FindChild(sqlite3* db, std::int64_t parent, std::string_view name) {
  Statement st(db, "SELECT id FROM reg_keys WHERE parent=? AND folded=?");
  int rc = st.Bind(1, parent).Bind(2, Fold(name)).Step();
  if (rc == SQLITE_ROW) return st.Int(0);
  return rc == SQLITE_DONE ? kNoKey : kIoError;
}

// Walks parts from start: the id of the last key, kNoKey when one is missing (or, with
// create, makes it), kIoError on a database failure.
std::int64_t Walk(sqlite3* db, std::int64_t start, const std::vector<std::string_view>& parts,
                  bool create, bool* created) {
  std::int64_t id = start;
  for (std::string_view part : parts) {
    std::int64_t child = FindChild(db, id, part);
    if (child == kIoError) return kIoError;
    if (child == kNoKey) {
      if (!create) return kNoKey;
      Statement ins(db, "INSERT INTO reg_keys(parent, name, folded) VALUES(?,?,?)");
      if (ins.Bind(1, id).Bind(2, part).Bind(3, Fold(part)).Step() != SQLITE_DONE) return kIoError;
      child = sqlite3_last_insert_rowid(db);
      if (created) *created = true;
    }
    id = child;
  }
  return id;
}

HKEY NewHandle(std::int64_t id) {
  std::uint32_t h = g_nextHandle;
  g_nextHandle = g_nextHandle >= 0x7FFFFFFFu ? 1 : g_nextHandle + 1;
  g_handles[h] = OpenKey{id, g_generation};
  return HKEY{h};
}

std::string_view NameOf(const char* name) { return name ? std::string_view(name) : std::string_view(); }

// Opens (or creates) key\subKey into *result. A registry that may only be read opens
// existing keys for reading and denies the rest.
LONG OpenOrCreate(HKEY key, const char* subKey, bool create, REGSAM sam, HKEY* result,
                  DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  std::vector<std::string_view> parts;
  if (!SplitPath(subKey, &parts)) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(g_mutex);
  sqlite3* db = Db();
  const bool write = create && !g_readOnly;
  Transaction tx(db, write);
  if (!tx.ok()) return IoFailed();
  LONG err = ERROR_SUCCESS;
  std::int64_t start = Resolve(db, key, &err);
  if (start == kNoKey) return err;
  bool created = false;
  std::int64_t id = Walk(db, start, parts, write, &created);
  if (id == kIoError) return IoFailed();
  if (id == kNoKey) return create ? ReadOnlyDenied() : ERROR_FILE_NOT_FOUND;
  if (g_readOnly && (sam & kWriteRights)) return ReadOnlyDenied();
  if (!tx.Commit()) return IoFailed();
  *result = NewHandle(id);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// Runs fn(db, keyId) in one transaction on an existing key; commits when fn succeeds.
template <class Fn>
LONG OnKey(HKEY key, bool write, Fn fn) {
  std::lock_guard lock(g_mutex);
  sqlite3* db = Db();
  Transaction tx(db, write && !g_readOnly);
  if (!tx.ok()) return IoFailed();
  LONG err = ERROR_SUCCESS;
  std::int64_t id = Resolve(db, key, &err);
  if (id == kNoKey) return err;
  if (write && g_readOnly) return ReadOnlyDenied();
  LONG rc = fn(db, id);
  if (rc != ERROR_SUCCESS) return rc;
  return tx.Commit() ? ERROR_SUCCESS : IoFailed();
}

LONG Enum(HKEY key, DWORD index, std::string* name, const char* sql) {
  if (!name) return ERROR_INVALID_PARAMETER;
  std::string found;
  LONG rc = OnKey(key, false, [&](sqlite3* db, std::int64_t id) -> LONG {
    Statement st(db, sql);
    int step = st.Bind(1, id).Bind(2, std::int64_t(index)).Step();
    if (step == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (step != SQLITE_ROW) return IoFailed();
    found = st.Text(0);
    return ERROR_SUCCESS;
  });
  if (rc == ERROR_SUCCESS) *name = found;
  return rc;
}

}  // namespace

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD, const char*, DWORD, REGSAM sam,
                     const void*, HKEY* result, DWORD* disposition) {
  return OpenOrCreate(key, subKey, true, sam, result, disposition);
}

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM sam, HKEY* result) {
  return OpenOrCreate(key, subKey, false, sam, result, nullptr);
}

LONG RegCloseKey(HKEY key) {
  if (RootIndex(key) >= 0) return ERROR_SUCCESS;
  std::lock_guard lock(g_mutex);
  return g_handles.erase(static_cast<std::uint32_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data,
                    DWORD size) {
  std::string_view name = NameOf(valueName);
  if (name.size() > kMaxValueNameLength || (size > 0 && !data)) return ERROR_INVALID_PARAMETER;
  return OnKey(key, true, [&](sqlite3* db, std::int64_t id) -> LONG {
    Statement st(db,
                 "INSERT INTO reg_values(key, name, folded, type, data) VALUES(?,?,?,?,?) "
                 "ON CONFLICT(key, folded) DO UPDATE SET type=excluded.type, data=excluded.data");
    st.Bind(1, id).Bind(2, name).Bind(3, Fold(name)).Bind(4, std::int64_t(type)).BindBlob(5, data, size);
    return st.Step() == SQLITE_DONE ? ERROR_SUCCESS : IoFailed();
  });
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data,
                      DWORD* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::string_view name = NameOf(valueName);
  return OnKey(key, false, [&](sqlite3* db, std::int64_t id) -> LONG {
    Statement st(db, "SELECT type, data FROM reg_values WHERE key=? AND folded=?");
    int rc = st.Bind(1, id).Bind(2, Fold(name)).Step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return IoFailed();
    if (type) *type = DWORD(st.Int(0));
    std::size_t n = st.Bytes(1);
    const void* bytes = st.Blob(1);
    if (data) {
      if (*size < n) {
        *size = DWORD(n);
        return ERROR_MORE_DATA;
      }
      if (n) std::memcpy(data, bytes, n);
    }
    if (size) *size = DWORD(n);
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValueA(HKEY key, const char* valueName) {
  std::string_view name = NameOf(valueName);
  return OnKey(key, true, [&](sqlite3* db, std::int64_t id) -> LONG {
    Statement st(db, "DELETE FROM reg_values WHERE key=? AND folded=?");
    if (st.Bind(1, id).Bind(2, Fold(name)).Step() != SQLITE_DONE) return IoFailed();
    return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

namespace {
LONG DeleteKey(HKEY key, const char* subKey, bool tree) {
  std::vector<std::string_view> parts;
  if (!SplitPath(subKey, &parts)) return ERROR_INVALID_PARAMETER;
  return OnKey(key, true, [&](sqlite3* db, std::int64_t start) -> LONG {
    std::int64_t id = Walk(db, start, parts, false, nullptr);
    if (id == kIoError) return IoFailed();
    if (id == kNoKey) return ERROR_FILE_NOT_FOUND;
    if (tree && parts.empty()) {
      // The key stays; everything in it goes.
      Statement keys(db, "DELETE FROM reg_keys WHERE parent=?");
      Statement vals(db, "DELETE FROM reg_values WHERE key=?");
      bool ok = keys.Bind(1, id).Step() == SQLITE_DONE && vals.Bind(1, id).Step() == SQLITE_DONE;
      return ok ? ERROR_SUCCESS : IoFailed();
    }
    if (id <= kRootIds[3]) return ERROR_ACCESS_DENIED;  // a root never goes
    if (!tree) {
      Statement sub(db, "SELECT 1 FROM reg_keys WHERE parent=? LIMIT 1");
      int rc = sub.Bind(1, id).Step();
      if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
      if (rc != SQLITE_DONE) return IoFailed();
    }
    Statement del(db, "DELETE FROM reg_keys WHERE id=?");
    return del.Bind(1, id).Step() == SQLITE_DONE ? ERROR_SUCCESS : IoFailed();
  });
}
}  // namespace

LONG RegDeleteKeyA(HKEY key, const char* subKey) { return DeleteKey(key, subKey, false); }

LONG RegDeleteTreeA(HKEY key, const char* subKey) { return DeleteKey(key, subKey, true); }

LONG RegEnumKeyA(HKEY key, DWORD index, std::string* name) {
  return Enum(key, index, name,
              "SELECT name FROM reg_keys WHERE parent=? ORDER BY folded LIMIT 1 OFFSET ?");
}

LONG RegEnumValueA(HKEY key, DWORD index, std::string* name) {
  return Enum(key, index, name,
              "SELECT name FROM reg_values WHERE key=? ORDER BY folded LIMIT 1 OFFSET ?");
}

namespace {
// A value's type and bytes; nullopt when the key or value is missing or cannot be read.
std::optional<std::string> ReadValue(HKEY root, const std::string& path, const std::string& name,
                                     DWORD* type) {
  HKEY key{};
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<std::string> out;
  DWORD size = 0;
  if (RegQueryValueExA(key, name.c_str(), nullptr, type, nullptr, &size) == ERROR_SUCCESS) {
    std::string buf(size, '\0');
    if (RegQueryValueExA(key, name.c_str(), nullptr, type, reinterpret_cast<BYTE*>(buf.data()),
                         &size) == ERROR_SUCCESS) {
      buf.resize(size);
      out = std::move(buf);
    }
  }
  RegCloseKey(key);
  return out;
}
}  // namespace

LONG SetStringValue(HKEY root, std::string_view path, std::string_view valueName,
                    std::string_view text) {
  std::string p(path), n(valueName), t(text);
  // A value that already reads as asked is left alone: nothing changes, so a registry that
  // may only be read takes it too.
  DWORD type = REG_NONE;
  if (ReadValue(root, p, n, &type) == t + '\0' && type == REG_SZ) return ERROR_SUCCESS;
  HKEY key{};
  LONG rc = RegCreateKeyExA(root, p.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(key, n.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()),
                      DWORD(t.size() + 1));
  RegCloseKey(key);
  return rc;
}

std::optional<std::string> GetStringValue(HKEY root, std::string_view path,
                                          std::string_view valueName) {
  auto bytes = ReadValue(root, std::string(path), std::string(valueName), nullptr);
  if (bytes) bytes->resize(std::min(bytes->size(), bytes->find('\0')));
  return bytes;
}

bool KeyExists(HKEY root, std::string_view path) {
  std::string p(path);
  HKEY key{};
  if (RegOpenKeyExA(root, p.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

LONG RegistryAccess() {
  std::lock_guard lock(g_mutex);
  if (!Db()) return Failed(ERROR_REGISTRY_IO_FAILED, g_lastCause);
  return g_readOnly ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

std::string RegistryFile() { return paths::Prefix() + "registry.db"; }

RegistryFailure LastRegistryFailure() {
  std::lock_guard lock(g_mutex);
  return g_failure;
}

void CloseRegistry() {
  std::lock_guard lock(g_mutex);
  CloseLocked();
  g_failure = RegistryFailure{};
}

}  // namespace platform::registry
