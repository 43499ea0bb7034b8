// Template-driven HTML report: prints a template file line by line with its
// <#TAGS> filled in. Report tags take the version, the date range, the time
// of the run and the totals; a detail block between <#START_DETAIL> and
// <#END_DETAIL> is printed once per client with the host tags filled in from
// that client's traffic. Exports the three tag tables, their index constants,
// isSpecialHTMLTagParameterEnabled and DisplayResultsUsingTemplateFile. Beside
// them: the range in ISO form, the totals in bytes and the unit that follows
// an amount (megabytes, or readable units where each amount has its own).
//
// Everything lives in buffers of 10000 bytes: a template line is read 9998
// characters at a time, and a detail block or a filled text holds at most
// 9999 characters. Where text would not fit, it is left out (a block is cut
// at a line boundary) or left as it stands (a tag stays unfilled), with a
// message on standard error; nothing is ever written past a buffer.
#include "report/template.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dates/civil.h"
#include "dates/dates.h"
#include "report/daily_page.h"
#include "util/byte_units.h"
#include "util/diag.h"
#include "util/html_text.h"
#include "util/text.h"
#include "util/version.h"

const char* const GLOBAL_TAGS[] = {
    "<#VETREL_VERSION>",   "<#VETREL_FILTER_START>", "<#VETREL_FILTER_END>",
    "<#VETREL_EXECUTE_TIMESTAMP>", "<#TOTAL_DL>",   "<#TOTAL_UL>",
    "<#TOTAL_TOTAL>",
};
const char* const DETAIL_TAGS[] = {"<#START_DETAIL>", "<#END_DETAIL>"};
const char* const HOST_TAGS[] = {
    "<#HOST_ROW_TYPE>", "<#HOST_IP>", "<#HOST_NAME>", "<#HOST_DL>", "<#HOST_UL>", "<#HOST_TOTAL>",
};
const char* const FILTER_START_ISO_TAG = "<#VETREL_FILTER_START_ISO>";
const char* const FILTER_END_ISO_TAG = "<#VETREL_FILTER_END_ISO>";
const char* const TOTAL_BYTES_TAG = "<#TOTAL_BYTES>";
const char* const HOST_BYTES_TAG = "<#HOST_BYTES>";
const char* const AMOUNT_UNIT_TAG = "<#AMOUNT_UNIT>";
const char* const HOST_TOP_SITES_TAG = "<#HOST_TOP_SITES>";

bool FileHasTopSitesTag(const char* path) {
  std::string text;
  return ReadTemplateText(path, &text) && text.find(HOST_TOP_SITES_TAG) != std::string::npos;
}

int isSpecialHTMLTagParameterEnabled(const char* text, int count, const char* const* table) {
  if (text == nullptr || table == nullptr) return 0;
  for (int i = 0; i < count; ++i) {
    if (std::strstr(text, table[i]) != nullptr) return 1;
  }
  return 0;
}

namespace {

constexpr size_t kTemplateBufferSize = 10000;
// fgets capacity: 9998 characters, line end included, and the terminator.
constexpr int kReadCapacity = 9999;
// Longest detail block or filled text.
constexpr size_t kMaxText = kTemplateBufferSize - 1;
// Room for "%.2f" of any double (309 digits, sign, point, two decimals).
constexpr size_t kNumberSize = 400;

// Shown for the time of the run when the local time cannot be had.
const char* const kUnknownTimestamp = "unknown";

struct ReportState {
  const char* path;
  char unit;            // of the table's figures: 'B' bytes, else megabytes
  AmountStyle amounts;
  double totalIn;
  double totalOut;
  bool warnedUnfilled;  // a tag was left unfilled for lack of room
  bool readError;
  const ClientTopSites* topSites;  // null: no client has any
};

// Replaces every occurrence of tag in text (a buffer of kTemplateBufferSize
// bytes) with value, in one pass from left to right: inserted values are not
// scanned again, so a value that happens to hold tag text cannot make the
// filling go on for ever. An occurrence whose value would take the text past
// kMaxText characters stays as it is; returns false when that happened.
bool FillTag(char* text, const char* tag, const char* value) {
  const char* found = std::strstr(text, tag);
  if (found == nullptr) return true;
  static char filled[kTemplateBufferSize];
  size_t tagLen = std::strlen(tag);
  size_t valueLen = std::strlen(value);
  size_t wholeLen = std::strlen(text);  // length with the replacements made so far
  size_t outLen = 0;
  bool allFilled = true;
  const char* rest = text;
  filled[0] = '\0';
  while (found != nullptr) {
    AppendTextN(filled, sizeof filled, &outLen,
                std::string_view(rest, static_cast<size_t>(found - rest)));
    if (wholeLen - tagLen + valueLen <= kMaxText) {
      AppendTextN(filled, sizeof filled, &outLen, value);
      wholeLen = wholeLen - tagLen + valueLen;
    } else {
      AppendTextN(filled, sizeof filled, &outLen, tag);
      allFilled = false;
    }
    rest = found + tagLen;
    found = std::strstr(rest, tag);
  }
  AppendTextN(filled, sizeof filled, &outLen, rest);
  CopyTextN(text, kTemplateBufferSize, filled);
  return allFilled;
}

void FillTagAndTell(char* text, const char* tag, const char* value, ReportState* state) {
  if (FillTag(text, tag, value) || state->warnedUnfilled) return;
  state->warnedUnfilled = true;
  std::fflush(stdout);
  std::fprintf(stderr,
               "Template [%s]: filling in %s would pass %zu characters; that tag is left as it "
               "stands\n",
               state->path, tag, kMaxText);
}

// Removes every occurrence of tag from text.
void RemoveTag(char* text, const char* tag) {
  size_t tagLen = std::strlen(tag);
  char* found;
  while ((found = std::strstr(text, tag)) != nullptr) {
    std::memmove(found, found + tagLen, std::strlen(found + tagLen) + 1);
  }
}

// Writes text into dst (size bytes) HTML-escaped: a name chosen by a client
// never becomes markup.
void EscapeHtml(char* dst, size_t size, const char* text) {
  size_t len = 0;
  dst[0] = '\0';
  AppendHtmlEscaped(dst, size, &len, text);
}

// An amount of the table: "%.2f" of its figure, or in readable units the
// readable form of its bytes with the unit.
void FormatAmount(char* dst, size_t size, double amount, const ReportState& state) {
  if (state.amounts == AmountStyle::kReadable) {
    FormatReadableBytes(state.unit == 'B' ? amount : amount * BYTES_PER_MB, dst, size);
  } else {
    FormatText(dst, size, "%.2f", amount);
  }
}

// An amount of the table in whole bytes, for style sheets to compute with.
void FormatBytes(char* dst, size_t size, double amount, const ReportState& state) {
  double bytes = std::round(state.unit == 'B' ? amount : amount * BYTES_PER_MB);
  FormatText(dst, size, "%.0f", bytes > 0 ? bytes : 0.0);
}

// What <#AMOUNT_UNIT> shows.
const char* AmountUnit(const ReportState& state) {
  return state.amounts == AmountStyle::kReadable ? "" : " MB";
}

// Whether a block is printed per client: it holds one of the host tags, or
// one of this system's own (the client's number or bytes).
bool HasHostTags(const char* text) {
  return isSpecialHTMLTagParameterEnabled(text, HOST_TAG_COUNT, HOST_TAGS) ||
         std::strstr(text, HOST_INDEX_TAG) != nullptr ||
         std::strstr(text, HOST_TOP_SITES_TAG) != nullptr ||
         std::strstr(text, HOST_BYTES_TAG) != nullptr;
}

// Whether a line holds a report tag, the system's own included.
bool HasReportTags(const char* text) {
  return isSpecialHTMLTagParameterEnabled(text, GLOBAL_TAG_COUNT, GLOBAL_TAGS) ||
         std::strstr(text, FILTER_START_ISO_TAG) != nullptr ||
         std::strstr(text, FILTER_END_ISO_TAG) != nullptr ||
         std::strstr(text, TOTAL_BYTES_TAG) != nullptr;
}

// The ISO form of a range text, HTML-escaped: a day written YYYYMMDD (or
// already YYYY-MM-DD) becomes YYYY-MM-DD, with what follows it (a time of
// day) kept; any other text is shown as it is.
void MakeIsoRangeText(char* dst, size_t size, const char* text) {
  CivilDay day;
  size_t len = 0;
  dst[0] = '\0';
  if (!ParseCivilDay(text, &day)) {
    AppendHtmlEscaped(dst, size, &len, text);
    return;
  }
  char iso[ISO_DAY_SIZE] = {0};
  FormatIsoDay(DaysFromCivil(day), iso, sizeof iso);
  AppendTextN(dst, size, &len, iso);
  AppendHtmlEscaped(dst, size, &len, text + (text[4] == '-' ? 10 : 8));
}

// The local time now as "%Y-%m-%d %H:%M:%S".
void MakeTimestamp(char* stamp, size_t size) {
  FormatLocalTime(CurrentTime(), "%Y-%m-%d %H:%M:%S", stamp, size,
                  "DisplayResultsUsingTemplateFile", kUnknownTimestamp);
}

// Reads the next piece of a template line (at most 9998 characters, line end
// included) into line. Returns false when nothing was read: at the end of the
// file (line left empty) or on a read error (state->readError set).
bool ReadPiece(FILE* file, char* line, ReportState* state) {
  line[0] = '\0';
  if (std::fgets(line, kReadCapacity, file) != nullptr) return true;
  line[0] = '\0';
  if (std::ferror(file)) {
    state->readError = true;
    ReportDiagnostic("[%s] Template could not be read", "DisplayResultsUsingTemplateFile");
  }
  return false;
}

// True when the piece was cut by the read capacity: the line goes on in the
// next piece.
bool IsCutPiece(const char* line) {
  size_t n = std::strlen(line);
  return n == static_cast<size_t>(kReadCapacity) - 1 && line[n - 1] != '\n';
}

// Whether tag occurs in text at or after from, or straddles from.
bool ContainsFrom(const char* text, size_t textLen, size_t from, const char* tag) {
  size_t back = std::strlen(tag) - 1;
  size_t start = from > back ? from - back : 0;
  return start <= textLen && std::strstr(text + start, tag) != nullptr;
}

// Reads and drops template text up to and including the piece that holds
// the end marker (or up to the end of the file).
void SkipRestOfBlock(FILE* file, const char* endTag, ReportState* state) {
  size_t keep = std::strlen(endTag) - 1;
  // The tail of the previous piece goes before the next one, so that a
  // marker cut in two by the read capacity is still found.
  static char window[kTemplateBufferSize + 32];
  static char piece[kTemplateBufferSize];
  size_t windowLen = 0;
  window[0] = '\0';
  while (ReadPiece(file, piece, state)) {
    AppendTextN(window, sizeof window, &windowLen, piece);
    if (std::strstr(window, endTag) != nullptr) return;
    if (windowLen > keep) {
      std::memmove(window, window + windowLen - keep, keep + 1);
      windowLen = keep;
    }
  }
}

// Appends the lines after the start marker's line to block until the block
// holds the end marker (endTag) or the file ends. A block that would pass
// kMaxText characters keeps the whole lines that fit; the rest of it is left
// out.
void CollectBlock(FILE* file, char* block, const char* endTag, ReportState* state) {
  size_t len = std::strlen(block);
  if (std::strstr(block, endTag) != nullptr) return;
  static char piece[kTemplateBufferSize];
  while (ReadPiece(file, piece, state)) {
    size_t n = std::strlen(piece);
    if (len + n > kMaxText) {
      std::fflush(stdout);
      std::fprintf(stderr,
                   "Template [%s]: a %s block would pass %zu characters; it is cut at the "
                   "last whole line that fits\n",
                   state->path, endTag == DAY_BLOCK_END ? "day" : "detail", kMaxText);
      if (std::strstr(piece, endTag) == nullptr) SkipRestOfBlock(file, endTag, state);
      return;
    }
    size_t before = len;
    AppendTextN(block, kTemplateBufferSize, &len, piece);
    if (ContainsFrom(block, len, before, endTag)) return;
  }
}

// What <#HOST_TOP_SITES> shows for host, HTML-escaped, into dst: the sites
// that fit whole.
void FormatTopSites(char* dst, size_t size, const char* host, const ReportState& state) {
  static char escaped[kTemplateBufferSize];
  static char site[kTemplateBufferSize];
  dst[0] = '\0';
  if (state.topSites == nullptr) return;
  size_t length = 0;
  for (const TopSite& top : *state.topSites) {
    if (top.host != host) continue;
    // A name the escape could cut (an entity is at most 6 characters), or a
    // site that does not fit, ends the list.
    if (top.site.size() * 6 >= sizeof escaped) return;
    EscapeHtml(escaped, sizeof escaped, top.site.c_str());
    const char* separator = length > 0 ? ", " : "";
    const bool made =
        top.lookups.has_value()
            ? FormatText(site, sizeof site, "%s%s (%lld)", separator, escaped,
                         static_cast<long long>(*top.lookups))
            : FormatText(site, sizeof site, "%s%s (%d day%s)", separator, escaped, top.days,
                         top.days == 1 ? "" : "s");
    if (!made || length + std::strlen(site) >= size) return;
    AppendTextN(dst, size, &length, site);
  }
}

// Prints the block once per client of the table with the host tags filled
// in; the totals become the sums of the clients' amounts.
void PrintBlockPerClient(const char* block, const HostUsage* current, const HostUsage* baseline,
                         ClientNames* names, ReportState* state) {
  static char filled[kTemplateBufferSize];
  static char shownName[kTemplateBufferSize];
  static char topSites[kTemplateBufferSize];
  char shownAddress[HOST_TEXT_SIZE * 6] = {0};
  char number[kNumberSize] = {0};
  state->totalIn = 0.0;
  state->totalOut = 0.0;
  // A block without the name tag needs no name: none is looked up.
  bool showsName = std::strstr(block, HOST_TAGS[TAG_INDEX_HOST_NAME]) != nullptr;
  for (int i = 0; i < MAX_HOSTS && current[i].host[0] != '\0'; ++i) {
    double in = 0.0;
    double out = 0.0;
    HostTotalsAfterBaseline(current[i], baseline, &in, &out);
    state->totalIn += in;
    state->totalOut += out;

    const std::string* name =
        showsName && names != nullptr ? names->Lookup(current[i].host) : nullptr;
    EscapeHtml(shownName, sizeof shownName, name != nullptr ? name->c_str() : "");
    EscapeHtml(shownAddress, sizeof shownAddress, current[i].host);

    CopyTextN(filled, sizeof filled, block);
    FillTagAndTell(filled, HOST_TAGS[TAG_INDEX_HOST_ROW_TYPE], i % 2 == 0 ? "even" : "odd", state);
    FillTagAndTell(filled, HOST_TAGS[TAG_INDEX_HOST_NAME], shownName, state);
    FillTagAndTell(filled, HOST_TAGS[TAG_INDEX_HOST_IP], shownAddress, state);
    FormatAmount(number, sizeof number, in, *state);
    FillTagAndTell(filled, HOST_TAGS[TAG_INDEX_HOST_DL], number, state);
    FormatAmount(number, sizeof number, out, *state);
    FillTagAndTell(filled, HOST_TAGS[TAG_INDEX_HOST_UL], number, state);
    FormatAmount(number, sizeof number, in + out, *state);
    FillTagAndTell(filled, HOST_TAGS[TAG_INDEX_HOST_TOTAL], number, state);
    FormatText(number, sizeof number, "%d", i);
    FillTagAndTell(filled, HOST_INDEX_TAG, number, state);
    FormatBytes(number, sizeof number, in + out, *state);
    FillTagAndTell(filled, HOST_BYTES_TAG, number, state);
    if (std::strstr(filled, HOST_TOP_SITES_TAG) != nullptr) {
      FormatTopSites(topSites, sizeof topSites, current[i].host, *state);
      FillTagAndTell(filled, HOST_TOP_SITES_TAG, topSites, state);
    }
    std::fputs(filled, stdout);
    std::fputc('\n', stdout);
  }
}

// The range as the report tags show it.
struct RangeShown {
  char from[kTextBufferSize * 6];
  char to[kTextBufferSize * 6];
  char fromIso[kTextBufferSize * 6];
  char toIso[kTextBufferSize * 6];
};

// Fills the report tags of text in their fixed order, then the system's own.
void FillReportTags(char* text, const RangeShown& range, const char* timestamp,
                    ReportState* state) {
  char number[kNumberSize] = {0};
  FillTagAndTell(text, GLOBAL_TAGS[TAG_INDEX_VETREL_VERSION], VETREL_VERSION, state);
  FillTagAndTell(text, GLOBAL_TAGS[TAG_INDEX_VETREL_FILTER_START], range.from, state);
  FillTagAndTell(text, GLOBAL_TAGS[TAG_INDEX_VETREL_FILTER_END], range.to, state);
  FillTagAndTell(text, GLOBAL_TAGS[TAG_INDEX_VETREL_EXECUTE_TIMESTAMP], timestamp, state);
  FormatAmount(number, sizeof number, state->totalIn, *state);
  FillTagAndTell(text, GLOBAL_TAGS[TAG_INDEX_TOTAL_DL], number, state);
  FormatAmount(number, sizeof number, state->totalOut, *state);
  FillTagAndTell(text, GLOBAL_TAGS[TAG_INDEX_TOTAL_UL], number, state);
  FormatAmount(number, sizeof number, state->totalIn + state->totalOut, *state);
  FillTagAndTell(text, GLOBAL_TAGS[TAG_INDEX_TOTAL_TOTAL], number, state);
  FillTagAndTell(text, FILTER_START_ISO_TAG, range.fromIso, state);
  FillTagAndTell(text, FILTER_END_ISO_TAG, range.toIso, state);
  FormatBytes(number, sizeof number, state->totalIn + state->totalOut, *state);
  FillTagAndTell(text, TOTAL_BYTES_TAG, number, state);
}

// The traffic per day behind the day tags: the caller's, or else the one
// made from the table's own days, once.
struct DayData {
  const DailyTraffic* given;
  const UsageTable* table;
  const HostUsage* baseline;
  DailyTraffic made;
  bool madeOnce = false;
  const DailyTraffic& Get() {
    if (given != nullptr) return *given;
    if (!madeOnce) {
      madeOnce = true;
      CivilDay first;
      CivilDay last;
      char digits[kTimeBufferSize];
      FormatText(digits, sizeof digits, "%llu", table->range.firstDay);
      bool ok = ParseCivilDay(digits, &first);
      FormatText(digits, sizeof digits, "%llu", table->range.lastDay);
      ok = ok && ParseCivilDay(digits, &last);
      if (ok) {
        long firstDay = DaysFromCivil(first);
        long count = DaysFromCivil(last) - firstDay + 1;
        made = DailyTrafficFromTable(table->hosts, baseline, firstDay,
                                     static_cast<int>(count < 1 ? 1 : count > MAX_DAYS ? MAX_DAYS : count),
                                     table->range.unit == 'B' ? 1.0 : 1048576.0);
      }
    }
    return made;
  }
};

// Prints the day block once per day; the buffer is left empty.
void PrintDayBlock(char* block, DayData* days, ClientNames* names, AmountStyle amounts) {
  RemoveTag(block, DAY_BLOCK_START);
  RemoveTag(block, DAY_BLOCK_END);
  std::string out;
  ExpandDayBlock(block, days->Get(), names, &out, "\n", amounts);
  std::fputs(out.c_str(), stdout);
  block[0] = '\0';
}

// Fills the day report tags of a template line.
void FillDayTagsOfLine(char* text, DayData* days, ReportState* state) {
  if (std::strstr(text, "<#DAYS_") == nullptr) return;
  std::string filled(text);
  FillDayReportTags(&filled, days->Get());
  if (!CopyTextN(text, kTemplateBufferSize, filled) && !state->warnedUnfilled) {
    state->warnedUnfilled = true;
    std::fflush(stdout);
    std::fprintf(stderr, "Template [%s]: a line with day tags would pass %zu characters; it is cut\n",
                 state->path, kMaxText);
  }
}

}  // namespace

bool DisplayResultsUsingTemplateFile(const char* templatePath, const UsageTable& table,
                                     const HostUsage* baseline, time_t runStart,
                                     const char* fromText, const char* toText,
                                     const HostInfoFlags* flags, ClientNames* names,
                                     const DailyTraffic* dailyTraffic, AmountStyle amounts,
                                     const ClientTopSites* topSites) {
  // The name tags always show the looked-up name (from names, which may be
  // null when the template shows none), and the time shown is taken when
  // the report starts.
  (void)runStart;
  (void)flags;
  const HostUsage* current = table.hosts;
  char timestamp[kTimeBufferSize] = {0};
  MakeTimestamp(timestamp, sizeof timestamp);

  if (templatePath == nullptr) return false;
  FILE* file = std::fopen(templatePath, "r");
  if (file == nullptr) return false;

  // Without range texts (reports of saved listings) the range shown is that
  // of the loaded data, as in the built-in report's header. Range texts come
  // from the command line: escaped like every other outside text.
  static RangeShown range;
  char firstDay[kTimeBufferSize] = {0};
  char lastDay[kTimeBufferSize] = {0};
  if (fromText == nullptr || toText == nullptr) {
    FormatText(firstDay, sizeof firstDay, "%llu", table.range.firstDay);
    FormatText(lastDay, sizeof lastDay, "%llu", table.range.lastDay);
    fromText = firstDay;
    toText = lastDay;
  }
  EscapeHtml(range.from, sizeof range.from, fromText);
  EscapeHtml(range.to, sizeof range.to, toText);
  MakeIsoRangeText(range.fromIso, sizeof range.fromIso, fromText);
  MakeIsoRangeText(range.toIso, sizeof range.toIso, toText);

  ReportState state = {templatePath, table.range.unit, amounts, 0.0, 0.0, false, false,
                       topSites};
  DayData days = {dailyTraffic, &table, baseline, {}};
  static char buffer[kTemplateBufferSize];
  while (!std::feof(file)) {
    std::memset(buffer, 0, sizeof buffer);
    ReadPiece(file, buffer, &state);
    if (state.readError) break;
    // A line longer than one read goes out in pieces joined as they were.
    bool lineGoesOn = IsCutPiece(buffer);

    if (std::strstr(buffer, DETAIL_TAGS[TAG_INDEX_DETAIL_START]) != nullptr) {
      lineGoesOn = false;
      CollectBlock(file, buffer, DETAIL_TAGS[TAG_INDEX_DETAIL_END], &state);
      RemoveTag(buffer, DETAIL_TAGS[TAG_INDEX_DETAIL_START]);
      RemoveTag(buffer, DETAIL_TAGS[TAG_INDEX_DETAIL_END]);
      FillTagAndTell(buffer, AMOUNT_UNIT_TAG, AmountUnit(state), &state);
      bool hasClients = current[0].host[0] != '\0';
      if (hasClients && HasHostTags(buffer)) {
        PrintBlockPerClient(buffer, current, baseline, names, &state);
        buffer[0] = '\0';
      }
    }

    if (std::strstr(buffer, DAY_BLOCK_START) != nullptr) {
      lineGoesOn = false;
      CollectBlock(file, buffer, DAY_BLOCK_END, &state);
      FillTagAndTell(buffer, AMOUNT_UNIT_TAG, AmountUnit(state), &state);
      PrintDayBlock(buffer, &days, names, amounts);
    }
    FillDayTagsOfLine(buffer, &days, &state);

    FillTagAndTell(buffer, AMOUNT_UNIT_TAG, AmountUnit(state), &state);
    if (HasReportTags(buffer)) FillReportTags(buffer, range, timestamp, &state);
    std::fputs(buffer, stdout);
    if (!lineGoesOn) std::fputc('\n', stdout);
    if (state.readError) break;
  }
  std::fclose(file);
  std::fflush(stdout);
  return !state.readError;
}
