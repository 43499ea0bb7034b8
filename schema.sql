-- vetrel database schema. The program carries this file: create a database,
-- or give an older one the tables and indexes it lacks, with
--   vetrel flags=commandtype=11 flags=database=/path/to/vetrel.db
-- (or by hand: sqlite3 /path/to/vetrel.db < schema.sql). No other command
-- creates or changes tables or indexes, but for the capture (command 2),
-- which makes its two counter snapshot tables when they are missing, adds
-- the two IPv6 columns when it first stores IPv6 traffic, makes
-- ipv6_neighbours when it first records an IPv6 client's address and
-- line_usage when it first holds the line against the clients, and for the
-- traffic purge and the compression, which make traffic_kept when it is
-- missing (the purge also line_kept).

-- Traffic per client. in_mb and out_mb hold BYTES (the names are historic)
-- of both families; in6_bytes and out6_bytes the IPv6 share of them.
-- log_datetime is local time, YYYY-MM-DD HH:MM:SS: the capture time, or
-- midnight of the day for imported and compressed rows. host 'unattributed'
-- holds what the totals rules counted that no client rule took.
CREATE TABLE IF NOT EXISTS bandwidthusage (
  log_datetime TEXT NOT NULL,
  host         TEXT NOT NULL,
  in_mb        REAL NOT NULL DEFAULT 0,
  out_mb       REAL NOT NULL DEFAULT 0,
  mac          TEXT NOT NULL DEFAULT '',
  in6_bytes    REAL NOT NULL DEFAULT 0,
  out6_bytes   REAL NOT NULL DEFAULT 0
);
-- Reports, purges and compression select by day.
CREATE INDEX IF NOT EXISTS bandwidthusage_by_day ON bandwidthusage (date(log_datetime));
-- Daily-only captures and imports look a client's day up.
CREATE INDEX IF NOT EXISTS bandwidthusage_by_host_day ON bandwidthusage (host, date(log_datetime));

-- DNS lookups: one row per looked-up name (or combine entry), client and day,
-- holding the local time of the latest lookup and the number of lookups.
CREATE TABLE IF NOT EXISTS dnsusage (
  timestamp TEXT NOT NULL,   -- YYYY-MM-DD HH:MM:SS of the latest lookup that day
  website   TEXT NOT NULL,   -- the looked-up name, or the combine entry
  host      TEXT NOT NULL,   -- the client address
  datestamp TEXT NOT NULL,   -- YYYY-MM-DD 00:00:00, the day of the lookup
  lookups   INTEGER          -- query lines counted; NULL (unknown) for rows
                             -- stored before counts were kept
);
-- Every imported line looks its row up by day, client and name (the day
-- first: today's new rows go to the end of the index, together).
CREATE INDEX IF NOT EXISTS dnsusage_by_day_host_site ON dnsusage (datestamp, host, website);
-- Reports and purges select by day.
CREATE INDEX IF NOT EXISTS dnsusage_by_day ON dnsusage (date(datestamp));

-- The counters the latest capture read from the accounting chain, which no
-- capture zeroes: the next one stores what each rule counted since. One row
-- per rule: family 4 (IPv4) or 6 (IPv6); direction 0 to the client (download), 1 from it
-- (upload); the rule's match as listed (prot opt in out source destination)
-- and its place among rules of the same match (occurrence, 0 for the first);
-- packets and bytes as unsigned 64-bit numbers (above 2^63 - 1 they read
-- negative). Written with the traffic rows, in one transaction.
CREATE TABLE IF NOT EXISTS counter_snapshot (
  family     INTEGER NOT NULL,
  direction  INTEGER NOT NULL,
  client     TEXT NOT NULL,
  rule       TEXT NOT NULL,
  occurrence INTEGER NOT NULL,
  packets    INTEGER NOT NULL,
  bytes      INTEGER NOT NULL
);
-- What those counters belong to, one row per family: the capture time, the
-- kernel's boot id ('' when unknown) and the counters of the chain's marker
-- rule (NULL without one). Another boot id or other marker counters mean the
-- counters started again: the next capture stores them whole.
CREATE TABLE IF NOT EXISTS counter_epoch (
  family         INTEGER NOT NULL,
  taken          TEXT NOT NULL,
  boot_id        TEXT NOT NULL,
  marker_packets INTEGER,
  marker_bytes   INTEGER
);

-- How far each DNS log was read, written in the transaction of its rows: the
-- log's name as given; its identity, the FNV-1a hash of its first headlength
-- bytes (up to 4096); offset, the bytes read; tailhash, the hash of the up to
-- 256 bytes before offset, which must still be there for the log to be the
-- one read; lasttime and lastcount, the log time (seconds since the epoch)
-- of the last query line read and the lines read at that second; firstlength
-- and firsthash, the first line, which a log rewritten in place keeps.
CREATE TABLE IF NOT EXISTS dns_log_cursor (
  path        TEXT NOT NULL,
  headlength  INTEGER NOT NULL,
  headhash    INTEGER NOT NULL,
  offset      INTEGER NOT NULL,
  tailhash    INTEGER NOT NULL,
  lasttime    INTEGER NOT NULL,
  lastcount   INTEGER NOT NULL,
  firstlength INTEGER NOT NULL,
  firsthash   INTEGER NOT NULL
);

-- IPv6 addresses of the LAN's clients as the router's neighbour table showed
-- them at a capture (ip -6 neigh), with the lease address of their hardware
-- address: the DNS import stores a lookup from an IPv6 address under that
-- client. seen is the capture time of the latest capture that saw it.
CREATE TABLE IF NOT EXISTS ipv6_neighbours (
  address TEXT NOT NULL PRIMARY KEY,
  host    TEXT NOT NULL,
  seen    TEXT NOT NULL
);

-- Per host, what purges and compressions took out of bandwidthusage (in the
-- delete's transaction) less what a compression wrote back: bytes as there,
-- the latest mac and log_datetime. The counters since the first row add it.
CREATE TABLE IF NOT EXISTS traffic_kept (
  host       TEXT NOT NULL PRIMARY KEY,
  mac        TEXT NOT NULL DEFAULT '',
  in_bytes   REAL NOT NULL DEFAULT 0,
  out_bytes  REAL NOT NULL DEFAULT 0,
  in6_bytes  REAL NOT NULL DEFAULT 0,
  out6_bytes REAL NOT NULL DEFAULT 0,
  latest     TEXT NOT NULL DEFAULT ''
);

-- The line per capture: what the WAN interface (/proc/net/dev) received
-- (in_bytes) and sent (out_bytes) since the capture before, and the bytes of
-- both directions the clients' rules counted over the same interval (the
-- unattributed row left out). A capture whose WAN counters started again (a
-- reboot, a first reading) adds no row. The reports' JSON gives the share of
-- the line attributed to clients from these rows; the purge deletes them
-- with the traffic rows of their days.
CREATE TABLE IF NOT EXISTS line_usage (
  log_datetime TEXT NOT NULL,
  interface    TEXT NOT NULL,
  in_bytes     INTEGER NOT NULL,
  out_bytes    INTEGER NOT NULL,
  attributed   INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS line_usage_by_day ON line_usage (date(log_datetime));

-- Per WAN interface, the sums of the line_usage rows the purge deleted (in
-- the delete's transaction). The metrics' line counters since the first
-- row add it.
CREATE TABLE IF NOT EXISTS line_kept (
  interface  TEXT NOT NULL PRIMARY KEY,
  in_bytes   REAL NOT NULL DEFAULT 0,
  out_bytes  REAL NOT NULL DEFAULT 0,
  attributed REAL NOT NULL DEFAULT 0
);
