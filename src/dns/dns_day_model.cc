// The day model of the aggregating DNS write (see the header for what it
// promises). Names live in one text, NUL-terminated; an open-addressing index
// over (day, name) finds the rows of a day with a given text name, chained
// through nextSameName; the rows a combine entry matches are found once per
// day and entry and kept up to date as rows are added.
#include "dns/dns_day_model.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dns/dns_moment.h"
#include "dns/dns_names.h"

namespace {

const char* const kReadDay =
    "SELECT rowid, website, datetime(timestamp), timestamp FROM dnsusage"
    " WHERE host = ?1 AND datestamp = ?2;";
// The rows of some names, as the per-line statements find them ("=" is
// IN): kDnsNamesPerRead names ?3 to ?34, unused ones NULL, which match
// nothing.
const char* const kReadNames =
    "SELECT rowid, website, datetime(timestamp), timestamp FROM dnsusage"
    " WHERE host = ?1 AND datestamp = ?2 AND website IN (?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11,"
    " ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29,"
    " ?30, ?31, ?32, ?33, ?34);";
// How many rows a client's day holds, up to ?3, and whether it holds any:
// read from the index alone.
const char* const kCountDay =
    "SELECT count(*) FROM (SELECT 1 FROM dnsusage WHERE host = ?1 AND datestamp = ?2"
    " LIMIT ?3);";
const char* const kAnyRow = "SELECT 1 FROM dnsusage WHERE host = ?1 AND datestamp = ?2 LIMIT 1;";

// The columns of kReadDay and kReadNames. The type of a value is asked before its text: the
// type SQLite reports is undefined once the value was converted.
enum ReadColumn { kRowid, kWebsite, kMoment, kStored };

// Names up to this length fit the 24 bits of a row's name length.
constexpr size_t kNameLengthLimit = size_t{1} << 24;

// FNV-1a over the name, mixed with the day.
uint32_t NameHash(int32_t day, const char* name, size_t length) {
  uint32_t h = 2166136261u ^ static_cast<uint32_t>(day) * 0x9E3779B1u;
  for (size_t i = 0; i < length; ++i) {
    h ^= static_cast<unsigned char>(name[i]);
    h *= 16777619u;
  }
  return h;
}

}  // namespace

DnsDayModel::DnsDayModel(sqlite3* db, const std::vector<std::string>& combine)
    : db_(db), combine_(combine) {
  patterns_.reserve(combine.size());
  for (const std::string& entry : combine) patterns_.push_back(CombineLikePattern(entry));
}

DnsDayModel::~DnsDayModel() {
  sqlite3_finalize(read_);
  sqlite3_finalize(readNames_);
  sqlite3_finalize(countDay_);
  sqlite3_finalize(anyRow_);
}

bool DnsDayModel::Prepare(bool likeMatchesBlobs) {
  likeMatchesBlobs_ = likeMatchesBlobs;
  return (read_ != nullptr || sqlite3_prepare_v2(db_, kReadDay, -1, &read_, nullptr) == SQLITE_OK) &&
         (readNames_ != nullptr ||
          sqlite3_prepare_v2(db_, kReadNames, -1, &readNames_, nullptr) == SQLITE_OK) &&
         (countDay_ != nullptr ||
          sqlite3_prepare_v2(db_, kCountDay, -1, &countDay_, nullptr) == SQLITE_OK) &&
         (anyRow_ != nullptr ||
          sqlite3_prepare_v2(db_, kAnyRow, -1, &anyRow_, nullptr) == SQLITE_OK);
}

int32_t DnsDayModel::FindDay(const char* host, const char* dayText, bool readWhole) {
  std::string& key = dayKey_;  // reused: no allocation per lookup
  key.assign(host);
  key += '\n';
  key += dayText;
  auto found = dayIndex_.find(key);
  if (found != dayIndex_.end()) {
    days_[found->second].lastUse = ++clock_;
    return found->second;
  }

  bool empty = false;
  if (!readWhole) {
    sqlite3_bind_text(anyRow_, 1, host, -1, SQLITE_STATIC);
    sqlite3_bind_text(anyRow_, 2, dayText, -1, SQLITE_STATIC);
    const int rc = sqlite3_step(anyRow_);
    sqlite3_reset(anyRow_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return -1;
    empty = rc == SQLITE_DONE;
  }
  const int32_t day = static_cast<int32_t>(days_.size());
  // An empty day needs no read: what it will hold, this import adds.
  days_.push_back(Day{host, dayText, "Processing host [" + std::string(host) + "]\n", {}, {}, 0,
                      readWhole || empty});
  if (readWhole) {
    sqlite3_bind_text(read_, 1, host, -1, SQLITE_STATIC);
    sqlite3_bind_text(read_, 2, dayText, -1, SQLITE_STATIC);
    if (ReadRows(read_, day, false) != SQLITE_DONE) {
      days_.pop_back();
      return -1;
    }
  }
  dayIndex_.emplace(key, day);
  days_[day].lastUse = ++clock_;
  ++daysRead_;
  return day;
}

bool DnsDayModel::CountStoredRows(int32_t day, size_t limit, size_t* count) {
  const Day& d = days_[day];
  sqlite3_bind_text(countDay_, 1, d.host.c_str(), static_cast<int>(d.host.size()),
                    SQLITE_STATIC);
  sqlite3_bind_text(countDay_, 2, d.dayText.c_str(), static_cast<int>(d.dayText.size()),
                    SQLITE_STATIC);
  const uint64_t bound = std::min<uint64_t>(limit, static_cast<uint64_t>(INT64_MAX));
  sqlite3_bind_int64(countDay_, 3, static_cast<int64_t>(bound));
  const int rc = sqlite3_step(countDay_);
  const int64_t counted = rc == SQLITE_ROW ? sqlite3_column_int64(countDay_, 0) : -1;
  sqlite3_reset(countDay_);
  if (counted < 0) return false;
  *count = static_cast<size_t>(counted);
  return true;
}

bool DnsDayModel::HoldRest(int32_t day) {
  if (days_[day].whole) return true;
  const Day& d = days_[day];
  sqlite3_bind_text(read_, 1, d.host.c_str(), static_cast<int>(d.host.size()), SQLITE_STATIC);
  sqlite3_bind_text(read_, 2, d.dayText.c_str(), static_cast<int>(d.dayText.size()),
                    SQLITE_STATIC);
  if (ReadRows(read_, day, true) != SQLITE_DONE) return false;
  days_[day].whole = true;
  ++restsRead_;
  return true;
}

bool DnsDayModel::HoldNames(int32_t day, const char* const* names, size_t count) {
  if (days_[day].whole) return true;
  const Day& d = days_[day];
  sqlite3_bind_text(readNames_, 1, d.host.c_str(), static_cast<int>(d.host.size()),
                    SQLITE_STATIC);
  sqlite3_bind_text(readNames_, 2, d.dayText.c_str(), static_cast<int>(d.dayText.size()),
                    SQLITE_STATIC);
  // A name held (all its rows) is not read again.
  int bound = 0;
  for (size_t i = 0; i < count && i < kDnsNamesPerRead; ++i) {
    const size_t length = std::strlen(names[i]);
    if (FindName(day, names[i], length) >= 0) continue;
    sqlite3_bind_text(readNames_, 3 + bound++, names[i], static_cast<int>(length),
                      SQLITE_STATIC);
  }
  if (bound == 0) return true;
  namesRead_ += static_cast<size_t>(bound);
  for (int unused = bound; unused < static_cast<int>(kDnsNamesPerRead); ++unused) {
    sqlite3_bind_null(readNames_, 3 + unused);
  }
  return ReadRows(readNames_, day, false) == SQLITE_DONE;
}

// Reads the rows statement gives into day, passing over (skipHeldNames) the
// rows of the text names the day holds already. Returns SQLite's code of the
// read: SQLITE_DONE, or an error after which nothing of the read is kept.
int DnsDayModel::ReadRows(sqlite3_stmt* statement, int32_t day, bool skipHeldNames) {
  const size_t firstRow = rows_.size();
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    if (skipHeldNames && sqlite3_column_type(statement, kWebsite) == SQLITE_TEXT) {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, kWebsite));
      const size_t length = static_cast<size_t>(sqlite3_column_bytes(statement, kWebsite));
      // A name held before this read has all its rows held. A name this
      // read meets first heads its chain with a row the read took.
      const int32_t held = text != nullptr ? FindName(day, text, length) : -1;
      if (held >= 0 && static_cast<size_t>(held) < firstRow) continue;
    }
    if (!TakeRow(statement, day, &rc)) break;
  }
  sqlite3_reset(statement);
  if (rc != SQLITE_DONE) {
    UndoRead(day, firstRow);
    return rc;
  }
  rowsRead_ += rows_.size() - firstRow;
  return SQLITE_DONE;
}

// Adds the row the read stands on to day; false, with *rc set, for a row the
// model cannot hold.
bool DnsDayModel::TakeRow(sqlite3_stmt* statement, int32_t day, int* rc) {
  const char* moment = reinterpret_cast<const char*>(sqlite3_column_text(statement, kMoment));
  const size_t momentLength = static_cast<size_t>(sqlite3_column_bytes(statement, kMoment));
  Row row;
  row.rowid = sqlite3_column_int64(statement, kRowid);
  row.moment = moment != nullptr ? EncodeDnsMoment(moment, momentLength) : kNoDnsMoment;
  if (moment != nullptr && row.moment == kNoDnsMoment) {
    *rc = SQLITE_MISMATCH;  // datetime() gave what this model does not know
    return false;
  }
  const int kind = sqlite3_column_type(statement, kWebsite);
  row.kind = kind == SQLITE_NULL ? kNull : kind == SQLITE_BLOB ? kBlob : kText;
  row.name = static_cast<uint32_t>(names_.size());
  row.nameLength = 0;
  if (row.kind != kNull) {
    // A blob takes part in LIKE (where this SQLite lets it) as the text of
    // its bytes up to a NUL.
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, kWebsite));
    const size_t length = static_cast<size_t>(sqlite3_column_bytes(statement, kWebsite));
    if (length >= kNameLengthLimit) {
      *rc = SQLITE_TOOBIG;
      return false;
    }
    names_.append(text != nullptr ? text : "", text != nullptr ? length : 0);
    row.nameLength = static_cast<uint32_t>(length);
  }
  names_ += '\0';
  row.dirty = 0;
  row.day = day;
  row.nextSameName = -1;
  row.added = 0;
  const int32_t index = static_cast<int32_t>(rows_.size());
  rows_.push_back(row);
  days_[day].rows.push_back(index);
  if (row.kind == kText) IndexName(index);
  if (moment != nullptr) KeepRawTime(statement, index, moment, momentLength);
  return true;
}

// A time that is stored otherwise than datetime() writes it (another form,
// another type) is kept as stored, for the undo of a failed write.
void DnsDayModel::KeepRawTime(sqlite3_stmt* statement, int32_t index, const char* moment,
                              size_t momentLength) {
  const int type = sqlite3_column_type(statement, kStored);
  if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
    RawTime raw;
    raw.type = type;
    raw.integer = sqlite3_column_int64(statement, kStored);
    raw.real = sqlite3_column_double(statement, kStored);
    rawTimes_[index] = std::move(raw);
    return;
  }
  const char* stored = reinterpret_cast<const char*>(sqlite3_column_text(statement, kStored));
  const size_t storedLength = static_cast<size_t>(sqlite3_column_bytes(statement, kStored));
  if (type == SQLITE_TEXT && stored != nullptr && storedLength == momentLength &&
      std::memcmp(stored, moment, momentLength) == 0) {
    return;
  }
  RawTime raw;
  raw.type = type == SQLITE_BLOB ? SQLITE_BLOB : SQLITE_TEXT;
  raw.bytes.assign(stored != nullptr ? stored : "", storedLength);
  rawTimes_[index] = std::move(raw);
}

// Takes back a read part way: the rows from firstRow on, their names and raw
// times.
void DnsDayModel::UndoRead(int32_t day, size_t firstRow) {
  for (size_t index = firstRow; index < rows_.size(); ++index) {
    rawTimes_.erase(static_cast<int32_t>(index));
  }
  if (firstRow < rows_.size()) names_.resize(rows_[firstRow].name);
  rows_.resize(firstRow);
  // The read's rows are the last the day took.
  std::vector<int32_t>& rows = days_[day].rows;
  while (!rows.empty() && static_cast<size_t>(rows.back()) >= firstRow) rows.pop_back();
  RebuildNameIndex();
}

void DnsDayModel::MarkChanged(int32_t index) {
  Row& row = rows_[index];
  if (row.rowid != 0 && !row.dirty) {
    moved_.push_back(Moved{index, row.moment});
    row.dirty = 1;
  }
}

void DnsDayModel::MoveForward(int32_t index, int64_t moment, Effect* effect) {
  Row& row = rows_[index];
  if (row.moment == kNoDnsMoment || row.moment >= moment) return;
  MarkChanged(index);
  row.moment = moment;
  ++effect->updated;
}

void DnsDayModel::Count(int32_t index) {
  MarkChanged(index);
  ++rows_[index].added;
}

// The place of a row in the table's order: its row id, or for a row not yet
// written a place after every stored row, in the order made.
int64_t DnsDayModel::OrderKey(int32_t index) const {
  const Row& row = rows_[index];
  return row.rowid != 0 ? row.rowid : INT64_MAX / 2 + index;
}

DnsDayModel::Effect DnsDayModel::Apply(int32_t day, const char* website, int entry,
                                       int64_t moment, bool counted) {
  Effect effect;
  int32_t countOn = -1;  // the first row matched
  if (entry < 0) {
    int32_t first = FindName(day, website, std::strlen(website));
    for (int32_t index = first; index >= 0; index = rows_[index].nextSameName) {
      MoveForward(index, moment, &effect);
      if (countOn < 0 || OrderKey(index) < OrderKey(countOn)) countOn = index;
    }
    if (first < 0) {
      first = AddRow(day, website, moment);
      effect.inserted = true;
    }
    effect.nameRow = first;
  } else {
    const std::vector<int32_t>& matching = EntryRows(day, entry);
    for (int32_t index : matching) {
      MoveForward(index, moment, &effect);
      if (countOn < 0 || OrderKey(index) < OrderKey(countOn)) countOn = index;
    }
    if (matching.empty()) {
      AddRow(day, combine_[entry].c_str(), moment);
      effect.inserted = true;
    }
  }
  if (!counting_) return effect;
  if (effect.inserted) {
    ++rows_[newRows_.back()].added;
  } else if (counted) {
    Count(countOn);
  }
  return effect;
}

int32_t DnsDayModel::FindName(int32_t day, const char* name, size_t length) const {
  if (nameSlots_.empty()) return -1;
  const size_t mask = nameSlots_.size() - 1;
  for (size_t slot = NameHash(day, name, length) & mask;; slot = (slot + 1) & mask) {
    const int32_t head = nameSlots_[slot];
    if (head < 0) return -1;
    const Row& row = rows_[head];
    if (row.day == day && row.nameLength == length &&
        std::memcmp(NameOf(row), name, length) == 0) {
      return head;
    }
  }
}

// Enters a text-named row in the name index, chained before the rows of its
// day with the same name.
void DnsDayModel::IndexName(int32_t index) {
  if ((rows_.size() + 1) * 2 > nameSlots_.size()) {
    RebuildNameIndex();  // indexes every row, this one included
    return;
  }
  Row& row = rows_[index];
  const size_t mask = nameSlots_.size() - 1;
  for (size_t slot = NameHash(row.day, NameOf(row), row.nameLength) & mask;;
       slot = (slot + 1) & mask) {
    int32_t& head = nameSlots_[slot];
    if (head < 0) {
      head = index;
      return;
    }
    const Row& other = rows_[head];
    if (other.day == row.day && other.nameLength == row.nameLength &&
        std::memcmp(NameOf(other), NameOf(row), row.nameLength) == 0) {
      row.nextSameName = head;
      head = index;
      return;
    }
  }
}

void DnsDayModel::RebuildNameIndex() {
  size_t size = 1024;
  while (size < rows_.size() * 4) size *= 2;
  nameSlots_.assign(size, -1);
  for (size_t index = 0; index < rows_.size(); ++index) {
    Row& row = rows_[index];
    row.nextSameName = -1;
    if (row.kind == kText) IndexName(static_cast<int32_t>(index));
  }
}

const std::vector<int32_t>& DnsDayModel::EntryRows(int32_t day, int entry) {
  Day& d = days_[day];
  for (auto& cached : d.entryRows) {
    if (cached.first == entry) return cached.second;
  }
  std::vector<int32_t> matching;
  for (int32_t index : d.rows) {
    const Row& row = rows_[index];
    if ((row.kind == kText || (row.kind == kBlob && likeMatchesBlobs_)) &&
        MatchesCombinePattern(NameOf(row), patterns_[entry])) {
      matching.push_back(index);
    }
  }
  d.entryRows.emplace_back(entry, std::move(matching));
  return d.entryRows.back().second;
}

int32_t DnsDayModel::AddRow(int32_t day, const char* website, int64_t moment) {
  const size_t length = std::strlen(website);
  Row row;
  row.rowid = 0;
  row.moment = moment;
  row.name = static_cast<uint32_t>(names_.size());
  row.nameLength = static_cast<uint32_t>(length);
  row.kind = kText;
  row.dirty = 0;
  row.day = day;
  row.nextSameName = -1;
  row.added = 0;
  names_.append(website, length);
  names_ += '\0';
  const int32_t index = static_cast<int32_t>(rows_.size());
  rows_.push_back(row);
  Day& d = days_[day];
  d.rows.push_back(index);
  IndexName(index);
  for (auto& cached : d.entryRows) {
    if (MatchesCombinePattern(NameOf(rows_[index]), patterns_[cached.first])) {
      cached.second.push_back(index);
    }
  }
  newRows_.push_back(index);
  return index;
}

void DnsDayModel::SortMovedByRowid() {
  std::sort(moved_.begin(), moved_.end(), [this](const Moved& a, const Moved& b) {
    return rows_[a.row].rowid < rows_[b.row].rowid;
  });
}

const DnsDayModel::RawTime* DnsDayModel::RawTimeOf(int32_t row) const {
  auto raw = rawTimes_.find(row);
  return raw != rawTimes_.end() ? &raw->second : nullptr;
}

void DnsDayModel::EndSegment() {
  for (int32_t index : newRows_) rows_[index].added = 0;
  newRows_.clear();
  for (const Moved& moved : moved_) {
    rows_[moved.row].dirty = 0;
    rows_[moved.row].added = 0;
  }
  moved_.clear();
}

bool DnsDayModel::Release(size_t keepRows) {
  int32_t latest = 0;
  for (size_t day = 1; day < days_.size(); ++day) {
    if (days_[day].lastUse > days_[latest].lastUse) latest = static_cast<int32_t>(day);
  }
  const std::string dayText = days_[latest].dayText;
  std::vector<int32_t> newDay(days_.size(), -1);
  size_t keptDays = 0;
  size_t keptRows = 0;
  for (size_t day = 0; day < days_.size(); ++day) {
    if (days_[day].dayText != dayText) continue;
    newDay[day] = static_cast<int32_t>(keptDays++);
    keptRows += days_[day].rows.size();
  }
  if (keptRows > keepRows) {
    Clear();
    return false;
  }
  CompactRows(newDay);
  return true;
}

// Keeps the days whose newDay index is not -1, under that index: rows and
// their names keep their order, so both move forward in place.
void DnsDayModel::CompactRows(const std::vector<int32_t>& newDay) {
  std::vector<int32_t> newIndex(rows_.size(), -1);
  size_t to = 0;
  size_t nameTo = 0;
  std::unordered_map<int32_t, RawTime> rawTimes;
  for (size_t from = 0; from < rows_.size(); ++from) {
    Row row = rows_[from];
    if (newDay[row.day] < 0) continue;
    row.day = newDay[row.day];
    std::memmove(&names_[nameTo], &names_[row.name], row.nameLength + 1);
    row.name = static_cast<uint32_t>(nameTo);
    nameTo += row.nameLength + 1;
    newIndex[from] = static_cast<int32_t>(to);
    auto raw = rawTimes_.find(static_cast<int32_t>(from));
    if (raw != rawTimes_.end()) rawTimes.emplace(static_cast<int32_t>(to), std::move(raw->second));
    rows_[to++] = row;
  }
  rows_.resize(to);
  names_.resize(nameTo);
  rawTimes_.swap(rawTimes);
  size_t dayTo = 0;
  dayIndex_.clear();
  for (size_t day = 0; day < days_.size(); ++day) {
    if (newDay[day] < 0) continue;
    Day& kept = days_[day];
    for (int32_t& index : kept.rows) index = newIndex[index];
    for (auto& cached : kept.entryRows) {
      for (int32_t& index : cached.second) index = newIndex[index];
    }
    dayIndex_.emplace(kept.host + '\n' + kept.dayText, static_cast<int32_t>(dayTo));
    if (dayTo != day) days_[dayTo] = std::move(kept);
    ++dayTo;
  }
  days_.resize(dayTo);
  RebuildNameIndex();
}

void DnsDayModel::Clear() {
  moved_.clear();
  newRows_.clear();
  nameSlots_.clear();
  dayIndex_.clear();
  days_.clear();
  rows_.clear();
  names_.clear();
  rawTimes_.clear();
}
