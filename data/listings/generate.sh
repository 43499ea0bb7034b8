#!/bin/sh
# Writes the sample saved listings of this folder: the accounting chain as
# "iptables -L CHAIN -vnx" prints it, saved every 6 hours from 2026-12-14
# 00:00 to 2026-12-17 18:00 as traffic_in_STAMP and traffic_out_STAMP (the
# same listing under both names; each reading books only its own rules).
# Four clients, 192.168.1.10 to .13. The counters are cumulative; the router
# restarted between the readings of 2026-12-16 00:00 and 06:00, so the
# counters of 06:00 start again from zero.
set -eu
cd "$(dirname "$0")"
rm -f traffic_in_2026* traffic_out_2026*
awk 'BEGIN {
  # bytes per 6 hours, in and out, for each client, by quarter of the day
  split("52428800 157286400 104857600 262144000", in10)
  split("10485760 31457280 20971520 52428800", out10)
  split("1048576 20971520 41943040 83886080", in11)
  split("524288 4194304 8388608 16777216", out11)
  split("0 5242880 5242880 10485760", in12)
  split("0 1048576 1048576 2097152", out12)
  split("209715200 104857600 314572800 524288000", in13)
  split("20971520 10485760 31457280 52428800", out13)
  for (day = 14; day <= 17; day++) {
    for (q = 1; q <= 4; q++) {
      stamp = sprintf("202612%02d%02d0000", day, (q - 1) * 6)
      if (day == 16 && q == 2) { c[1] = c[2] = c[3] = c[4] = c[5] = c[6] = c[7] = c[8] = 0 }
      # a client is a little busier each day
      f = 1 + (day - 14) / 10
      c[1] += int(in10[q] * f); c[2] += int(out10[q] * f)
      c[3] += int(in11[q] * f); c[4] += int(out11[q] * f)
      c[5] += int(in12[q] * f); c[6] += int(out12[q] * f)
      c[7] += int(in13[q] * f); c[8] += int(out13[q] * f)
      for (k = 0; k < 2; k++) {
        file = (k == 0 ? "traffic_in_" : "traffic_out_") stamp
        print "Chain vetrel-traffic-all (1 references)" > file
        printf "%8s %10s %-10s %-4s %-3s %-6s %-6s %-20s %-20s\n", "pkts", "bytes", "target", "prot", "opt", "in", "out", "source", "destination" > file
        for (h = 0; h < 4; h++) {
          ip = "192.168.1." (10 + h)
          inb = c[2 * h + 1]; outb = c[2 * h + 2]
          printf "%8d %10d %-10s %-4s %-3s %-6s %-6s %-20s %-20s\n", int(inb / 1200), inb, "", "0", "--", "*", "*", "0.0.0.0/0", ip > file
          printf "%8d %10d %-10s %-4s %-3s %-6s %-6s %-20s %-20s\n", int(outb / 900), outb, "", "0", "--", "*", "*", ip, "0.0.0.0/0" > file
        }
        close(file)
      }
    }
  }
}'
