// The live view: lists the accounting chains of both families (without a
// shell, never zeroing them), waits the interval, lists them again and
// prints what each client's rules counted per second in between; each
// later round compares with the reading before it. Nothing is written:
// the database is not opened, the counters are not touched, so a capture
// may run at any time beside it. A capture or command 6 that resets or
// remakes rules between two readings makes the rates it touched unknown
// for that round (traffic/live_rates.h).
//
// Interrupt and terminate end the view cleanly, between or during the
// readings: the handler also writes to a pipe the wait for the next reading
// polls, so a signal is never lost between the check and the wait.
#include "commands/live_view.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dates/civil.h"
#include "dates/dates.h"
#include "report/client_names.h"
#include "setup/lease_names.h"
#include "setup/static_leases.h"
#include "traffic/counter_delta.h"
#include "traffic/iptables.h"
#include "traffic/line_amounts.h"
#include "traffic/live_rates.h"
#include "util/byte_units.h"
#include "util/command.h"
#include "util/json_writer.h"
#include "util/text.h"
#include "util/utf8.h"

namespace {

// A listing of thousands of clients is some hundreds of kilobytes.
constexpr size_t kMaxListingBytes = 8u << 20;
// Names are cut to this many characters in the console view.
constexpr size_t kNameColumn = 24;
constexpr size_t kRateTextSize = AMOUNT_TEXT_SIZE + 4;

volatile sig_atomic_t stopRequested = 0;
// The write end of the pipe a stop signal wakes the wait with, or -1.
volatile int wakeFd = -1;

void OnStopSignal(int) {
  const int saved = errno;
  stopRequested = 1;
  if (wakeFd >= 0) {
    ssize_t written = write(wakeFd, "", 1);
    (void)written;
  }
  errno = saved;
}

// Interrupt and terminate set stopRequested and wake the wait while the
// view runs; the handlers before are back when it ends. A signal that
// comes just before the wait leaves its byte in the pipe, so the wait never
// misses it.
class StopSignals {
 public:
  StopSignals() {
    stopRequested = 0;
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
    wakeFd = fds_[1];
    struct sigaction stop = {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, &savedInt_);
    sigaction(SIGTERM, &stop, &savedTerm_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGTERM, &savedTerm_, nullptr);
    wakeFd = -1;
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits until the monotonic clock reaches deadline; false when a stop
  // signal came first.
  bool WaitUntil(double deadline) const;

 private:
  int fds_[2];
  struct sigaction savedInt_;
  struct sigaction savedTerm_;
};

double MonotonicSeconds() {
  struct timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool StopSignals::WaitUntil(double deadline) const {
  struct pollfd wake = {fds_[0], POLLIN, 0};
  while (stopRequested == 0) {
    double left = deadline - MonotonicSeconds();
    if (left <= 0) break;
    poll(&wake, fds_[0] >= 0 ? 1 : 0, static_cast<int>(left * 1000) + 1);
  }
  return stopRequested == 0;
}

// Both chains read at one moment (that of the IPv4 listing).
struct Reading {
  ChainReading v4;
  ChainReading v6;
  double at = 0;     // monotonic seconds, the middle of the IPv4 listing
  time_t when = 0;   // the local time of the reading
};

// Lists both chains into *reading. The IPv6 chain is left out without a
// word when ip6tables or the chain is missing. False, with *why, when the
// IPv4 chain cannot be listed.
bool ReadChains(const LiveViewOptions& options, Reading* reading, std::string* why) {
  const char* const words4[] = {"iptables", "-L", DEFAULT_CHAIN_NAME, "-vnx", nullptr};
  const double start = MonotonicSeconds();
  CommandResult listed = RunProgram(words4, kMaxListingBytes);
  reading->at = (start + MonotonicSeconds()) / 2;
  reading->when = CurrentTime();
  char command[kTextBufferSize];
  FormatText(command, sizeof command, IPTABLES_LIST_CMD, DEFAULT_CHAIN_NAME);
  char message[2 * kTextBufferSize];
  if (!listed.started) {
    FormatText(message, sizeof message, "Can't start [%s]: %s (is iptables on the PATH?)\n",
               command, std::strerror(listed.startError));
    *why = message;
    return false;
  }
  ReadLiveListing(listed.output, &reading->v4.listing);
  if (listed.status != 0 || !reading->v4.listing.header || listed.cut) {
    FormatText(message, sizeof message,
               "The accounting chain cannot be listed ([%s] ended with status %d%s): if it is "
               "gone, run command 6 (vetrel flags=commandtype=6) to make it again\n",
               command, listed.status, listed.cut ? ", or printed more than 8 MB" : "");
    *why = message;
    return false;
  }
  const std::string bootId = ReadBootId(options.bootIdPath ? options.bootIdPath : BOOT_ID_PATH);
  int inexact = 0;
  reading->v4.counters = ReadingOfListing(reading->v4.listing, bootId, &inexact);
  reading->v4.read = true;

  const char* const words6[] = {"ip6tables", "-L", DEFAULT_CHAIN_NAME, "-vnx", nullptr};
  CommandResult listed6 = RunProgram(words6, kMaxListingBytes, true);
  if (listed6.started && listed6.status == 0 && !listed6.cut) {
    ReadLive6Listing(listed6.output, &reading->v6.listing);
    if (reading->v6.listing.header) {
      reading->v6.counters = ReadingOfListing(reading->v6.listing, bootId, &inexact);
      reading->v6.read = true;
    }
  }
  return true;
}

// Puts the rows busiest first (unknown directions count as 0), the
// remainder last: an insertion sort, stable, of the few rows a router has.
void SortForView(std::vector<ClientRate>* rows) {
  for (size_t i = 1; i < rows->size(); ++i) {
    for (size_t at = i; at > 0; --at) {
      ClientRate& up = (*rows)[at - 1];
      ClientRate& c = (*rows)[at];
      if (c.host == UNATTRIBUTED_HOST ||
          (up.host != UNATTRIBUTED_HOST && up.in + up.out >= c.in + c.out)) {
        break;
      }
      std::swap(up, c);
    }
  }
}

void RateText(bool known, double bytesPerSecond, char (&text)[kRateTextSize]) {
  if (!known) {
    CopyText(text, "unknown");
    return;
  }
  char amount[AMOUNT_TEXT_SIZE];
  FormatReadableBytes(bytesPerSecond, amount, sizeof amount);
  FormatText(text, sizeof text, "%s/s", amount);
}

// name cut to kNameColumn characters on a character boundary (invalid
// bytes shown as U+FFFD) and padded with blanks to that width.
std::string NameColumn(const std::string* name) {
  std::string valid;
  if (name != nullptr) AppendValidUtf8(&valid, *name);
  std::string shown;
  size_t characters = 0;
  for (size_t i = 0; i < valid.size() && characters < kNameColumn; ++characters) {
    size_t length = Utf8SequenceLength(valid, i);
    if (length == 0) length = 1;
    shown.append(valid, i, length);
    i += length;
  }
  shown.append(kNameColumn + 1 - characters, ' ');
  return shown;
}

std::string ConsoleBlock(const LiveRates& rates, time_t when, ClientNames* names) {
  char line[kTextBufferSize];
  char stamp[ISO_TIME_SIZE] = {0};
  FormatIsoLocalTime(when, stamp, sizeof stamp);
  std::string block;
  FormatText(line, sizeof line, "Live rates of [%s] over %.1f s at %s%s\n", DEFAULT_CHAIN_NAME,
             rates.seconds, stamp, rates.ipv6 ? " (IPv4 and IPv6)" : "");
  block += line;
  const std::string nameTitle = "Name";
  FormatText(line, sizeof line, "%-16s%s%16s%16s\n", "Host", NameColumn(&nameTitle).c_str(),
             "Download", "Upload");
  block += line;
  double in = 0;
  double out = 0;
  bool inKnown = true;
  bool outKnown = true;
  char down[kRateTextSize];
  char up[kRateTextSize];
  for (const ClientRate& row : rates.clients) {
    const ClientRate* c = &row;
    RateText(c->inKnown, c->in, down);
    RateText(c->outKnown, c->out, up);
    FormatText(line, sizeof line, "%-16s%s%16s%16s\n", c->host.c_str(),
               NameColumn(names->Find(c->host)).c_str(), down, up);
    block += line;
    in += c->in;
    out += c->out;
    inKnown = inKnown && c->inKnown;
    outKnown = outKnown && c->outKnown;
  }
  RateText(inKnown, in, down);
  RateText(outKnown, out, up);
  FormatText(line, sizeof line, "%-16s%s%16s%16s\n", "All", NameColumn(nullptr).c_str(), down,
             up);
  block += line;
  if (rates.unknown > 0) {
    block += "unknown: counters were zeroed or rules made again between the two readings (a "
             "capture with named commands, command 6, a firewall restart)\n";
  }
  return block;
}

void WriteRate(JsonWriter* json, const char* name, bool known, double bytesPerSecond) {
  json->Key(name);
  if (known) {
    json->Int(static_cast<int64_t>(std::llround(bytesPerSecond)));
  } else {
    json->Null();
  }
}

void WriteJson(const LiveRates& rates, time_t when, ClientNames* names) {
  JsonWriter json(stdout);
  json.BeginObject();
  json.Member("report", "live");
  char stamp[ISO_TIME_SIZE] = {0};
  FormatIsoLocalTime(when, stamp, sizeof stamp);
  json.Member("generated", stamp);
  char seconds[32];
  FormatText(seconds, sizeof seconds, "%.3f", rates.seconds);
  json.Key("seconds");
  json.Raw(seconds);
  json.Member("unit", "bytes per second");
  json.Key("ipv6");
  json.Bool(rates.ipv6);
  json.Key("clients");
  json.BeginArray();
  for (const ClientRate& row : rates.clients) {
    const ClientRate* c = &row;
    json.BeginObject();
    json.Member("host", c->host);
    const std::string* name = names->Find(c->host);
    json.MemberOrNull("name", name ? name->c_str() : nullptr);
    WriteRate(&json, "download", c->inKnown, c->in);
    WriteRate(&json, "upload", c->outKnown, c->out);
    WriteRate(&json, "download6", c->inKnown, c->in6);
    WriteRate(&json, "upload6", c->outKnown, c->out6);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  json.Finish();
}

}  // namespace

Status RunLiveView(const LiveViewOptions& options) {
  const bool json = options.form == OutputForm::kJson;
  const Stream failures = json ? Stream::kStderr : Stream::kStdout;
  StopSignals signals;
  ClientNames names(options.names);
  // The IPv6 rules name hardware addresses: the leases give their client.
  std::string staticList;
  if (!ReadStaticLeaseList(&staticList)) staticList.clear();
  const std::map<std::string, std::string> addresses =
      LeaseAddressesByMac(staticList, ReadLeaseFile(options.names.leaseFilePath.c_str()));
  const bool terminal = !json && isatty(STDOUT_FILENO) == 1;
  const int rounds = json ? 1 : options.rounds;

  std::string why;
  // Each round's later reading is the next round's earlier one.
  std::unique_ptr<Reading> before(new Reading());
  if (!ReadChains(options, before.get(), &why)) {
    return stopRequested ? Status::Ok() : Status::Failure(kExitFailure, why, failures);
  }
  if (terminal) {
    std::printf("\033[H\033[2JReading the counters every %d s (Ctrl-C ends)\n",
                options.intervalSeconds);
    std::fflush(stdout);
  }
  for (int round = 1; rounds == 0 || round <= rounds; ++round) {
    if (!signals.WaitUntil(before->at + options.intervalSeconds)) break;
    std::unique_ptr<Reading> after(new Reading());
    if (!ReadChains(options, after.get(), &why)) {
      // An interrupt from the terminal ends the listing as well.
      if (stopRequested) break;
      return Status::Failure(kExitFailure, why, failures);
    }
    if (stopRequested) break;
    LiveRates rates;
    RatesBetween(before->v4, after->v4, before->v6, after->v6,
                 after->v6.read ? HostsOfMarks(after->v6.listing, addresses)
                                : std::vector<std::string>(),
                 after->at - before->at, &rates);
    SortForView(&rates.clients);
    if (json) {
      WriteJson(rates, after->when, &names);
    } else {
      std::string block = ConsoleBlock(rates, after->when, &names);
      if (terminal) block.insert(0, "\033[H\033[2J");
      if (round > 1 && !terminal) block.insert(0, "\n");
      std::fputs(block.c_str(), stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      return Status::Failure(kExitFailure, "vetrel: the live view cannot write its output\n",
                             Stream::kStderr);
    }
    before = std::move(after);
  }
  return Status::Ok();
}
