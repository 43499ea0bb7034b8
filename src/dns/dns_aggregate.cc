// The aggregating write of the DNS import (see the header for what it
// promises): lookups go into the day model as they come, wait there with
// their progress lines until the batch writer has stored what they changed,
// and are then printed; the fallback takes over where the model cannot
// promise the per-line result.
#include "dns/dns_aggregate.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

#include "dns/dns_line_write.h"
#include "dns/dns_moment.h"
#include "dns/dns_names.h"
#include "util/output_sink.h"

DnsAggregate::DnsAggregate(sqlite3* db, const std::vector<std::string>& combine,
                           DnsLineWriter* lineWriter, OutputSink* sink, size_t maxRows,
                           size_t maxLookups, DnsDayReads dayReads)
    : db_(db),
      combine_(combine),
      sink_(sink),
      maxRows_(maxRows),
      maxLookups_(maxLookups),
      dayReads_(dayReads),
      model_(db, combine),
      writer_(db),
      fallback_(lineWriter) {}

bool DnsAggregate::transactionLost() const {
  return transactionLost_ || fallback_.transactionLost();
}

DnsAggregate::Counts DnsAggregate::counts() const {
  Counts counts;
  counts.daysRead = model_.daysRead();
  counts.rowsRead = model_.rowsRead();
  counts.namesRead = model_.namesRead();
  counts.restsRead = model_.restsRead();
  counts.updates = writer_.updates();
  counts.inserts = writer_.inserts();
  counts.flushes = flushes_;
  counts.releases = releases_;
  counts.failedWrites = failedWrites_;
  counts.takenBack = takenBack_;
  return counts;
}

// The statements run through the same table name as the per-line ones, so
// they meet the same table; what the model cannot reproduce is refused here.
bool DnsAggregate::Prepare() {
  prepared_ = true;
  bool likeMatchesBlobs = false;
  return DnsTableCanBeModelled(db_) && ProbeDnsLikeMatchesBlobs(db_, &likeMatchesBlobs) &&
         model_.Prepare(likeMatchesBlobs) && writer_.Prepare(model_.counting());
}

int DnsAggregate::HandOver(const char* website, const char* host, const char* timeText,
                           const char* dayText, bool counted) {
  int changed = Flush();
  fallback_.Engage();
  if (transactionLost()) return changed;
  return changed + fallback_.Store(website, host, timeText, dayText, counted);
}

// SQLite rolled the file's transaction back: the lookups that waited for the
// write are gone with it.
int DnsAggregate::LoseTransaction(size_t lookups) {
  sink_->Print("SQL error: %s\n", sqlite3_errmsg(db_));
  sink_->Flush();
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
  transactionLost_ = true;
  refused_ += static_cast<int>(lookups);
  Clear();
  return 0;
}

int DnsAggregate::Add(const char* website, const char* host, const char* timeText,
                      const char* dayText, bool counted) {
  if (transactionLost()) return 0;
  if (fallback_.engaged()) return fallback_.Store(website, host, timeText, dayText, counted);
  if (host[0] == '\0') return 0;  // no output, as the per-line write
  if (!prepared_ && !Prepare()) return HandOver(website, host, timeText, dayText, counted);
  const int64_t moment = EncodeDnsMoment(timeText, std::strlen(timeText));
  if (moment == kNoDnsMoment) return HandOver(website, host, timeText, dayText, counted);

  const bool wasInTransaction = !sqlite3_get_autocommit(db_);
  const int entry = ChooseCombineEntry(website, combine_, nullptr);
  const int32_t day = model_.FindDay(host, dayText, dayReads_ == DnsDayReads::kWhole);
  if (day < 0) {
    // A read that cost the transaction takes this lookup with the others.
    if (wasInTransaction && sqlite3_get_autocommit(db_)) {
      return LoseTransaction(pending_.size() + 1);
    }
    return HandOver(website, host, timeText, dayText, counted);
  }

  Pending lookup;
  lookup.moment = moment;
  lookup.day = day;
  lookup.website = static_cast<int32_t>(texts_.size());
  texts_.append(website);
  texts_ += '\0';
  lookup.updated = 0;
  lookup.entry = static_cast<int16_t>(entry);
  lookup.inserted = 0;
  lookup.counted = counted ? 1 : 0;
  // A lookup whose rows are held is applied at once, unless lookups before
  // it wait for their rows.
  const bool applyNow = applied_ == pending_.size() && model_.Holds(day, website, entry);
  pending_.push_back(lookup);
  if (applyNow) {
    ApplyOne(&pending_.back());
    ++applied_;
  }
  // Each waiting lookup may add a row, and bring 4/3 rows of a day read for
  // it (or more for a combined lookup: a client's day is held whole).
  const size_t waiting = pending_.size() - applied_;
  if (pending_.size() >= maxLookups_ || model_.rowCount() + waiting * 7 / 3 > maxRows_) {
    return Flush();
  }
  return 0;
}

namespace {

// A name a waiting lookup needs of a day read by name; none for a combined
// lookup, which needs the whole day.
struct DayName {
  int32_t day;
  const char* name;
};

// By day, a combined lookup first, then by name (qsort keeps the router
// build small).
int CompareDayNames(const void* a, const void* b) {
  const DayName& x = *static_cast<const DayName*>(a);
  const DayName& y = *static_cast<const DayName*>(b);
  if (x.day != y.day) return x.day < y.day ? -1 : 1;
  if (x.name == nullptr || y.name == nullptr) {
    return static_cast<int>(x.name != nullptr) - static_cast<int>(y.name != nullptr);
  }
  return std::strcmp(x.name, y.name);
}

}  // namespace

// Reads the rows the waiting lookups can match of the days read by name:
// by name, or the whole day where a combined lookup needs it or the names
// needed come near the day's rows. False when a read failed.
bool DnsAggregate::ReadWhatPendingNeeds() {
  std::vector<DayName> needs;
  for (size_t i = applied_; i < pending_.size(); ++i) {
    const Pending& lookup = pending_[i];
    if (model_.day(lookup.day).whole) continue;
    needs.push_back({lookup.day, lookup.entry >= 0 ? nullptr : texts_.c_str() + lookup.website});
  }
  std::qsort(needs.data(), needs.size(), sizeof needs[0], CompareDayNames);
  for (size_t first = 0, end = 0; first < needs.size(); first = end) {
    const int32_t day = needs[first].day;
    // The day's names, each once: the sorted run of its entries.
    size_t names = 0;
    for (end = first; end < needs.size() && needs[end].day == day; ++end) {
      const char* name = needs[end].name;
      if (name != nullptr && (end == first || needs[end - 1].name == nullptr ||
                              std::strcmp(needs[end - 1].name, name) != 0)) {
        ++names;
      }
    }
    bool whole = needs[first].name == nullptr || dayReads_ == DnsDayReads::kWhole;
    if (!whole && dayReads_ == DnsDayReads::kByCost) {
      const size_t wholeUpTo = names * 4 / 3;
      size_t stored = 0;
      if (!model_.CountStoredRows(day, wholeUpTo + 1, &stored)) return false;
      whole = stored <= wholeUpTo;
    }
    if (whole) {
      if (!model_.HoldRest(day)) return false;
      continue;
    }
    const char* batch[kDnsNamesPerRead];
    size_t inBatch = 0;
    for (size_t i = first; i < end; ++i) {
      if (i > first && std::strcmp(needs[i - 1].name, needs[i].name) == 0) continue;
      batch[inBatch++] = needs[i].name;
      if (inBatch == kDnsNamesPerRead || i + 1 == end) {
        if (!model_.HoldNames(day, batch, inBatch)) return false;
        inBatch = 0;
      }
    }
    if (inBatch > 0 && !model_.HoldNames(day, batch, inBatch)) return false;
  }
  return true;
}

void DnsAggregate::ApplyOne(Pending* lookup) {
  const DnsDayModel::Effect effect = model_.Apply(lookup->day, texts_.c_str() + lookup->website,
                                                  lookup->entry, lookup->moment,
                                                  lookup->counted != 0);
  lookup->updated = effect.updated;
  lookup->inserted = effect.inserted ? 1 : 0;
}

void DnsAggregate::ApplyPending() {
  for (; applied_ < pending_.size(); ++applied_) ApplyOne(&pending_[applied_]);
}

const char* DnsAggregate::WebsiteOf(const Pending& lookup) const {
  return texts_.c_str() + lookup.website;
}

int DnsAggregate::PrintPending() {
  // The lines of one lookup are fixed texts but for the client's.
  const std::string updateByName = std::string("Trying to Update SQL [") + kDnsUpdateByName + "]\n";
  const std::string insertByName = std::string("Trying to Insert SQL [") + kDnsInsertByName + "]\n";
  const std::string updateByEntry =
      std::string("Trying to Update SQL [") + kDnsUpdateByEntry + "]\n";
  const std::string insertByEntry =
      std::string("Trying to Insert SQL [") + kDnsInsertByEntry + "]\n";
  int total = 0;
  for (const Pending& lookup : pending_) {
    sink_->Write(model_.day(lookup.day).hostLine);
    const bool combined = lookup.entry >= 0;
    if (!combine_.empty()) ChooseCombineEntry(WebsiteOf(lookup), combine_, sink_);
    sink_->Write(combined ? updateByEntry : updateByName);
    if (lookup.updated > 0) {
      total += lookup.updated;
    } else {
      sink_->Write(combined ? insertByEntry : insertByName);
      total += lookup.inserted;
    }
  }
  return total;
}

// Every pending lookup through the per-line write, from the state the
// pending lookups found.
int DnsAggregate::ReplayPending() {
  std::vector<DnsHeldLookup> held;
  held.reserve(pending_.size());
  for (const Pending& lookup : pending_) {
    const DnsDayModel::Day& day = model_.day(lookup.day);
    held.push_back(
        DnsHeldLookup{WebsiteOf(lookup), day.host.c_str(), lookup.moment, day.dayText.c_str(),
                      lookup.counted != 0});
  }
  return fallback_.Replay(held);
}

int DnsAggregate::Flush() {
  if (pending_.empty() || transactionLost()) return 0;
  const bool wasInTransaction = !sqlite3_get_autocommit(db_);
  if (applied_ < pending_.size() && !ReadWhatPendingNeeds()) {
    if (wasInTransaction && sqlite3_get_autocommit(db_)) {
      return LoseTransaction(pending_.size());
    }
    // Nothing of the pending lookups is written yet: the per-line write
    // stores them, and the rest of the file, as it would have from the
    // first of them on.
    const int total = ReplayPending();
    Clear();
    return total;
  }
  ApplyPending();
  ++flushes_;
  DnsBatchWriter::Done done;
  if (writer_.Write(&model_, &done)) {
    const int total = PrintPending();
    pending_.clear();
    applied_ = 0;
    texts_.clear();
    model_.EndSegment();
    if (model_.rowCount() > maxRows_) {
      // When the latest day alone holds more than three quarters of the
      // limit, the rest of the file goes line by line instead of reading
      // client's days again and again.
      ++releases_;
      if (!model_.Release(maxRows_ / 4 * 3)) fallback_.Engage();
    }
    return total;
  }
  // The write failed part way: take back what went in and let the per-line
  // write store the pending lookups, which prints and keeps what it would
  // have from here on (on a full disk, what fits).
  ++failedWrites_;
  takenBack_ += done.updates + done.inserts;
  const bool lost = wasInTransaction && sqlite3_get_autocommit(db_);
  if (lost || !writer_.Undo(model_, done)) return LoseTransaction(pending_.size());
  const int total = ReplayPending();
  Clear();
  return total;
}

void DnsAggregate::Clear() {
  pending_.clear();
  applied_ = 0;
  texts_.clear();
  model_.Clear();
}
