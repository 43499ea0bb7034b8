// The text exposition format of the metrics: label values escaped and made
// valid UTF-8, one series per label set, the families split; the line per
// interface and its share.
#include "report/metrics_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "report/client_names.h"

namespace {

TEST(MetricsReportTest, LabelValuesAreEscapedAndValidUtf8) {
  // Quote, backslash and newline get a backslash escape, while a carriage return passes unchanged.
  // Well-formed sequences of two and three bytes stay as they are. In "bad\xff\xc3" the first byte
  // can never occur in UTF-8 and the second starts a sequence that never continues, so each
  // becomes its own replacement character, the bytes ef bf bd.
  struct {
    const char* text;
    const char* label;
  } cases[] = {
      {"192.168.1.10", "192.168.1.10"},
      {"q\"uote", "q\\\"uote"},
      {"back\\slash\\\\", "back\\\\slash\\\\\\\\"},
      {"new\nline\r", "new\\nline\r"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"bad\xff\xc3", "bad\xef\xbf\xbd\xef\xbf\xbd"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The function appends to its output, so each case starts with a new string.
    std::string out;
    AppendLabelValue(&out, c.text);
    EXPECT_EQ(out, c.label) << c.text;
  }
}

// Knows a name for one client only. The quote in it shows that names are escaped like other label
// values, and the empty answer for other hosts gives name="".
std::string NameOf(const std::string& host) { return host == "192.168.1.10" ? "lap\"top" : ""; }

TEST(MetricsReportTest, OneSeriesPerLabelSetAndFamily) {
  ClientTotals a;
  a.host = "192.168.1.10";
  a.mac = "aa:bb:cc:dd:ee:ff";
  // The totals include the IPv6 part, and the ipv4 series is the difference: 1000 - 400 = 600 for
  // download and 100 - 40 = 60 for upload.
  a.download = 1000;
  a.upload = 100;
  a.download6 = 400;
  a.upload6 = 40;
  // Two host texts that differ only in bytes that are no UTF-8 give one
  // label set: one series holds both.
  ClientTotals b;
  b.host = "x\xff";
  b.download = 5;
  b.upload = 6;
  // The copy keeps the amounts and the empty mac, so after the host is cleaned the two clients
  // have the same labels. The shared series holds 5 + 5 = 10 and 6 + 6 = 12. Writing the same
  // label set twice would make the exposition invalid.
  ClientTotals c = b;
  c.host = "x\xfe";
  // An unnamed temporary file that the C library removes when it is closed.
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ClientNames names(NameOf);
  // The line: an interface with a share, one whose line carried nothing (no
  // share sample) and two interface texts that give one label.
  LineCounter wan{"vlan2", 9000, 1000, 8860};
  // The values are bytes received, bytes sent and bytes attributed to clients. For vlan2 the share
  // is 8860 / (9000 + 1000) = 0.886. Here the divisor is 0, so ppp0 keeps its three counters but
  // has no ratio line.
  LineCounter idle{"ppp0", 0, 0, 0};
  LineCounter odd1{"w\xff", 1, 2, 3};
  // Added to odd1 under the one label they share: 11 received, 22 sent and 33 attributed. The
  // ratio comes from those sums, 33 / (11 + 22) = 1, not from the two ratios.
  LineCounter odd2{"w\xfe", 10, 20, 30};
  ASSERT_TRUE(WriteMetrics({a, b, c}, {idle, wan, odd1, odd2}, 1772611200, &names, out));
  // Going from writing to reading on the same stream needs a reposition in between, and the text
  // has to be read from its start.
  std::rewind(out);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
  std::fclose(out);
  // The whole text is compared, so the order counts too: the HELP and TYPE lines come once, ahead
  // of all series of their metric, and ipv4 comes before ipv6 for each client. The capture time
  // has no labels.
  EXPECT_EQ(text,
            "# HELP vetrel_download_bytes_total Bytes to the client (download) since the "
            "database's first row.\n"
            "# TYPE vetrel_download_bytes_total counter\n"
            "vetrel_download_bytes_total{host=\"192.168.1.10\",name=\"lap\\\"top\",mac=\"aa:bb:cc:dd:ee:ff\",family=\"ipv4\"} 600\n"
            "vetrel_download_bytes_total{host=\"192.168.1.10\",name=\"lap\\\"top\",mac=\"aa:bb:cc:dd:ee:ff\",family=\"ipv6\"} 400\n"
            "vetrel_download_bytes_total{host=\"x\xef\xbf\xbd\",name=\"\",mac=\"\",family=\"ipv4\"} 10\n"
            "vetrel_download_bytes_total{host=\"x\xef\xbf\xbd\",name=\"\",mac=\"\",family=\"ipv6\"} 0\n"
            "# HELP vetrel_upload_bytes_total Bytes from the client (upload) since the "
            "database's first row.\n"
            "# TYPE vetrel_upload_bytes_total counter\n"
            "vetrel_upload_bytes_total{host=\"192.168.1.10\",name=\"lap\\\"top\",mac=\"aa:bb:cc:dd:ee:ff\",family=\"ipv4\"} 60\n"
            "vetrel_upload_bytes_total{host=\"192.168.1.10\",name=\"lap\\\"top\",mac=\"aa:bb:cc:dd:ee:ff\",family=\"ipv6\"} 40\n"
            "vetrel_upload_bytes_total{host=\"x\xef\xbf\xbd\",name=\"\",mac=\"\",family=\"ipv4\"} 12\n"
            "vetrel_upload_bytes_total{host=\"x\xef\xbf\xbd\",name=\"\",mac=\"\",family=\"ipv6\"} 0\n"
            "# HELP vetrel_line_download_bytes_total Bytes the WAN interface received over the "
            "compared capture intervals since the database's first row.\n"
            "# TYPE vetrel_line_download_bytes_total counter\n"
            "vetrel_line_download_bytes_total{interface=\"ppp0\"} 0\n"
            "vetrel_line_download_bytes_total{interface=\"vlan2\"} 9000\n"
            "vetrel_line_download_bytes_total{interface=\"w\xef\xbf\xbd\"} 11\n"
            "# HELP vetrel_line_upload_bytes_total Bytes the WAN interface sent over the "
            "compared capture intervals since the database's first row.\n"
            "# TYPE vetrel_line_upload_bytes_total counter\n"
            "vetrel_line_upload_bytes_total{interface=\"ppp0\"} 0\n"
            "vetrel_line_upload_bytes_total{interface=\"vlan2\"} 1000\n"
            "vetrel_line_upload_bytes_total{interface=\"w\xef\xbf\xbd\"} 22\n"
            "# HELP vetrel_line_attributed_bytes_total Bytes of both directions the clients' "
            "rules counted over the same intervals.\n"
            "# TYPE vetrel_line_attributed_bytes_total counter\n"
            "vetrel_line_attributed_bytes_total{interface=\"ppp0\"} 0\n"
            "vetrel_line_attributed_bytes_total{interface=\"vlan2\"} 8860\n"
            "vetrel_line_attributed_bytes_total{interface=\"w\xef\xbf\xbd\"} 33\n"
            "# HELP vetrel_line_attributed_ratio Share of the line's bytes (download and upload) "
            "the clients' rules counted, since the database's first row.\n"
            "# TYPE vetrel_line_attributed_ratio gauge\n"
            "vetrel_line_attributed_ratio{interface=\"vlan2\"} 0.886\n"
            "vetrel_line_attributed_ratio{interface=\"w\xef\xbf\xbd\"} 1\n"
            "# HELP vetrel_last_capture_timestamp_seconds Unix time of the latest capture "
            "stored in the database.\n"
            "# TYPE vetrel_last_capture_timestamp_seconds gauge\n"
            "vetrel_last_capture_timestamp_seconds 1772611200\n");
}

}  // namespace
