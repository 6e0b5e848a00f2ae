/*
 * Opens the history file, claims it with an application id, switches it to WAL and brings its
 * schema up by migrations inside one immediate transaction, then caches the names table both ways.
 * each_past reads back the figures of the last sweeps that measured anything: one prepared stream
 * per sweep, each sorted by key, merged so that each key is visited once with its figures oldest
 * first. Nodes and uplinks come from the parts table and links from the pairs table, in two
 * separate passes.
 */
#include "given/history.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace sweep {

namespace {

// "EXSW": a file of this program's, told from another program's database.
constexpr std::int64_t application_id = 0x45585357;
// How long a sweep waits for another that is writing the same history.
constexpr int busy_milliseconds = 60000;

// The schema, a step from each version to the next: migrations[N] brings
// version N to N + 1.
constexpr std::array<const char *, history_schema> migrations = {R"(
CREATE TABLE sweeps (id INTEGER PRIMARY KEY, format INTEGER NOT NULL,
  started TEXT NOT NULL, ended TEXT NOT NULL, job_id TEXT, host TEXT NOT NULL,
  options TEXT NOT NULL, status INTEGER NOT NULL, nodes INTEGER NOT NULL,
  pairs INTEGER NOT NULL, measured INTEGER NOT NULL);
CREATE TABLE names (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE pairs (sweep INTEGER NOT NULL, a INTEGER NOT NULL,
  b INTEGER NOT NULL, verdict TEXT NOT NULL, tries INTEGER NOT NULL,
  latency_s REAL, bandwidth REAL, held_to REAL, since TEXT,
  PRIMARY KEY (sweep, a, b)) WITHOUT ROWID;
CREATE TABLE tries (sweep INTEGER NOT NULL, a INTEGER NOT NULL,
  b INTEGER NOT NULL, try INTEGER NOT NULL, verdict TEXT NOT NULL,
  alone INTEGER NOT NULL, seconds REAL NOT NULL, reason TEXT NOT NULL,
  latency_s REAL, bandwidth REAL,
  PRIMARY KEY (sweep, a, b, try)) WITHOUT ROWID;
CREATE TABLE parts (sweep INTEGER NOT NULL, kind INTEGER NOT NULL,
  name INTEGER NOT NULL, latency_s REAL, bandwidth REAL, held_to REAL,
  since TEXT, PRIMARY KEY (sweep, kind, name)) WITHOUT ROWID;
CREATE TABLE findings (sweep INTEGER NOT NULL, finding TEXT NOT NULL,
  part TEXT NOT NULL);
CREATE INDEX findings_by_part ON findings (part, sweep);
)"};

void migrate(Database &database) {
  // One writer at a time, so that two first sweeps make it once.
  database.run("BEGIN IMMEDIATE");
  try {
    check_ours(database);
    // A new file has user_version 0, so the loop runs every migration; with history_schema at 1
    // that is migrations[0] alone.
    std::int64_t version = database.number("PRAGMA user_version");
    if (version > history_schema) {
      throw DatabaseError("written by a newer exchange-sweep (schema " +
                          std::to_string(version) + "; this one knows " +
                          std::to_string(history_schema) + ")");
    }
    for (; version < history_schema; ++version) {
      database.run(migrations.at(static_cast<std::size_t>(version)));
    }
    database.run("PRAGMA application_id = " + std::to_string(application_id) +
                 "; PRAGMA user_version = " + std::to_string(history_schema));
    database.run("COMMIT");
  } catch (const DatabaseError &) {
    // Rolled back before rethrowing so that the lock taken by BEGIN IMMEDIATE is released;
    // roll_back never throws, so this error is the one told.
    database.roll_back();
    throw;
  }
}

// One sweep's rows, by part: each row (KEY_A, KEY_B, bandwidth, held_to,
// since), in key order.
class Stream {
public:
  explicit Stream(Statement statement) : rows_(std::move(statement)) {}
  // Reads the next row and caches its first two columns as the key; once the stream is done, live
  // is false and the key keeps its last value.
  void step() {
    live_ = rows_.next();
    if (live_) {
      key_ = {rows_.integer(0), rows_.integer(1)};
    }
  }
  [[nodiscard]] bool live() const { return live_; }
  [[nodiscard]] std::pair<std::int64_t, std::int64_t> key() const {
    return key_;
  }
  [[nodiscard]] const Statement &rows() const { return rows_; }
  Statement &bind(std::int64_t sweep) { return rows_.bind(1, sweep); }

private:
  Statement rows_;
  bool live_ = false;
  std::pair<std::int64_t, std::int64_t> key_;
};

// Walks the streams, oldest sweep first, together: each key once, with
// the bandwidths every sweep had for it.
void merge(std::vector<Stream> &streams,
           const std::function<void(std::pair<std::int64_t, std::int64_t>,
                                    const PartPast &)> &visit) {
  for (auto &stream : streams) {
    stream.step();
  }
  for (;;) {
    const auto first = std::min_element(
        streams.begin(), streams.end(),
        [](const Stream &one, const Stream &other) {
          // Order for min_element: a live stream sorts before any dead one, and live ones sort by
          // key; when all are dead the minimum is dead and the merge ends.
          return one.live() && (!other.live() || one.key() < other.key());
        });
    if (first == streams.end() || !first->live()) {
      return;
    }
    // Copied out before any stream steps, since stepping the first stream replaces its key.
    const std::optional<std::pair<std::int64_t, std::int64_t>> least =
        first->key();
    PartPast past;
    for (auto &stream : streams) {
      if (!stream.live() || stream.key() != *least) {
        continue;
      }
      // Streams run oldest first, so each later sweep with a kept bandwidth overwrites held_to and
      // since, and a null or non-positive bandwidth adds nothing. Sweeps 4, 7, 9 with bandwidths
      // 10, none, 12 give {10, 12} and sweep 9's held_to.
      if (const auto bandwidth = kept_figure(stream.rows().real(2))) {
        past.bandwidths.push_back(*bandwidth);
        // Only the latest measure says whether it was degraded then.
        past.held_to = kept_figure(stream.rows().real(3));
        past.degraded_since = past.held_to ? stream.rows().text(4) : "";
      }
      // Every stream on this key steps, so the key is visited once; streams already past it wait
      // for a later key.
      stream.step();
    }
    visit(*least, past);
  }
}

} // namespace

std::optional<double> kept_figure(std::optional<double> value) {
  // NULL, NaN, infinities, zero and negatives all become none.
  if (value && std::isfinite(*value) && *value > 0) {
    return value;
  }
  return std::nullopt;
}

void check_ours(Database &database) {
  const std::int64_t tables =
      database.number("SELECT count(*) FROM sqlite_master");
  const std::int64_t owner = database.number("PRAGMA application_id");
  // An empty file passes whatever its id; a file with tables and any other id is refused.
  if (owner != application_id && tables > 0) {
    throw DatabaseError(
        "not a history of exchange-sweep: another program's tables are in it");
  }
}

const char *part_kind_name(PartKind kind) {
  switch (kind) {
  case PartKind::node:
    return "node";
  case PartKind::link:
    return "link";
  case PartKind::uplink:
    return "uplink";
  }
  // Reached only for a value outside the enumerators.
  return "node";
}

std::string part_name(PartKind kind, const std::string &name,
                      const std::string &peer) {
  // A link of "a" and "b" gives "a-b"; other kinds ignore the peer.
  return kind == PartKind::link ? name + "-" + peer : name;
}

History::History(const std::string &path)
    : database_(std::make_unique<Database>(path)) {
  // Set first, so every later statement on this connection waits up to the minute for another
  // writer's lock.
  database_->number("PRAGMA busy_timeout = " +
                    std::to_string(busy_milliseconds));
  // The first read: a file that is not a database, or is damaged, or is
  // another program's says so here, before anything is changed in it.
  check_ours(*database_);
  // Two sweeps opening a new history at once: the switch to WAL wants the
  // file alone, and SQLite returns at once rather than wait for it.
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(busy_milliseconds);
  // Retries every 10 ms until the same minute has passed; any error other than busy leaves at
  // once.
  for (;;) {
    try {
      database_->number("PRAGMA journal_mode = WAL");
      break;
    } catch (const DatabaseBusy &) {
      if (std::chrono::steady_clock::now() > until) {
        throw;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Under WAL, NORMAL syncs at checkpoints rather than at each commit.
  database_->run("PRAGMA synchronous = NORMAL");
  migrate(*database_);
  // After migrate, since the names table exists only once the schema is in place.
  load_names();
}

void History::load_names() {
  ids_.clear();
  names_.clear();
  auto rows = database_->prepare("SELECT id, name FROM names");
  while (rows.next()) {
    ids_[rows.text(1)] = rows.integer(0);
    names_[rows.integer(0)] = rows.text(1);
  }
}

std::int64_t History::name_id(const std::string &name) {
  const auto found = ids_.find(name);
  if (found != ids_.end()) {
    return found->second;
  }
  // A new name is inserted and its rowid becomes its id in both maps.
  database_->prepare("INSERT INTO names (name) VALUES (?)").bind(1, name).run();
  const std::int64_t row = database_->last_row();
  ids_[name] = row;
  names_[row] = name;
  return row;
}

void History::each_past(
    std::size_t depth,
    const std::function<void(const PartKey &, const PartPast &)> &visit) {
  std::vector<std::int64_t> sweeps;
  auto last = database_->prepare(
      "SELECT id FROM sweeps WHERE measured ORDER BY id DESC LIMIT ?");
  last.bind(1, static_cast<std::int64_t>(depth));
  while (last.next()) {
    // Rows come newest first; inserting each at the front leaves the list oldest first, as merge
    // needs. With depth 3 and measured ids 2, 5, 8, 9 this gives [5, 8, 9].
    sweeps.insert(sweeps.begin(), last.integer(0));
  }
  const auto name_of = [this](std::int64_t row) {
    const auto found = names_.find(row);
    // An id missing from the cache gives an empty name.
    return found != names_.end() ? found->second : std::string();
  };
  const auto streams_of = [&](const char *sql) {
    std::vector<Stream> streams;
    for (const std::int64_t sweep : sweeps) {
      streams.emplace_back(database_->prepare(sql));
      streams.back().bind(sweep);
    }
    return streams;
  };
  auto parts = streams_of(
      "SELECT kind, name, bandwidth, held_to, since FROM parts WHERE sweep = ? "
      "ORDER BY kind, name");
  merge(parts, [&](std::pair<std::int64_t, std::int64_t> key,
                   const PartPast &past) {
    // Any kind other than uplink reads back as a node; links are not kept in parts.
    const auto kind = key.first == static_cast<std::int64_t>(PartKind::uplink)
                          ? PartKind::uplink
                          : PartKind::node;
    visit({kind, name_of(key.second), ""}, past);
  });
  auto links = streams_of(
      "SELECT a, b, bandwidth, held_to, since FROM pairs WHERE sweep = ? "
      "ORDER BY a, b");
  // Links are streamed by their name ids, and link_key then puts the two names in name order
  // whichever id came first.
  merge(links,
        [&](std::pair<std::int64_t, std::int64_t> key, const PartPast &past) {
          visit(link_key(name_of(key.first), name_of(key.second)), past);
        });
}

PartKey link_key(const std::string &one, const std::string &other) {
  return one < other ? PartKey{PartKind::link, one, other}
                     : PartKey{PartKind::link, other, one};
}

} // namespace sweep
