#!/usr/bin/env python3
"""Prints the table rows of an HTML document, one line per <tr>: the row's
class, then the text of each cell with runs of white space made one blank,
separated by '|'. Used on the DOM that the browser serialised."""
import html.parser
import sys


class Rows(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows = []
        self.row = None
        self.cell = None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.row = [dict(attrs).get("class", "")]
        elif tag in ("td", "th") and self.row is not None:
            self.cell = []

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.row is not None and self.cell is not None:
            self.row.append(" ".join("".join(self.cell).split()))
            self.cell = None
        elif tag == "tr" and self.row is not None:
            self.rows.append(self.row)
            self.row = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell.append(data)


parser = Rows()
with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
    parser.feed(f.read())
for row in parser.rows:
    print("|".join(row))
