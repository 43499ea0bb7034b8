// Host name lookups and the host column text of the reports.
#include "report/host_name.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "report/client_names.h"
#include "util/text.h"

const char* const kUnknownHostName = "unknown";

char* GetHostNameOrIP(const char* text) {
  in_addr_t address = inet_addr(text);
  if (address != INADDR_NONE) {
    struct hostent* entry = gethostbyaddr(&address, sizeof address, AF_INET);
    if (entry == nullptr || entry->h_name == nullptr) return nullptr;
    // Some C libraries (musl, the router build's) answer a reverse lookup
    // that found nothing with the address itself: that is no name.
    struct in_addr asked;
    asked.s_addr = address;
    if (std::strcmp(entry->h_name, inet_ntoa(asked)) == 0) return nullptr;
    return strdup(entry->h_name);
  }
  struct hostent* entry = gethostbyname(text);
  if (entry == nullptr || entry->h_length != 4 || entry->h_addr_list[0] == nullptr) return nullptr;
  struct in_addr first;
  std::memcpy(&first, entry->h_addr_list[0], sizeof first);
  return strdup(inet_ntoa(first));
}

namespace {

// Appends at most limit characters of text, HTML-escaped when html is set,
// cutting at a whole character or entity so that the column never ends
// inside an entity.
void AppendShown(char* dst, size_t size, size_t* len, const char* text, bool html, size_t limit) {
  size_t end = *len + limit < size ? *len + limit : size - 1;
  if (html) {
    AppendHtmlEscaped(dst, end + 1, len, text);
  } else {
    AppendTextN(dst, end + 1, len, text);
  }
}

}  // namespace

void MakeHostColumnText(char* column, size_t size, const char* address, OutputForm form,
                        const HostInfoFlags* flags, ClientNames* names) {
  if (size == 0) return;
  column[0] = '\0';
  size_t len = 0;
  size_t limit = size - 1;
  bool html = form == OutputForm::kHtml;
  bool showName = flags && (flags->hostname_only || flags->morehostinfo);
  if (!showName) {
    AppendShown(column, size, &len, address, html, limit);
    return;
  }
  const std::string* found = names != nullptr ? names->Lookup(address) : nullptr;
  const char* name = found != nullptr ? found->c_str() : nullptr;
  if (flags->hostname_only) {
    AppendShown(column, size, &len, name ? name : address, html, limit);
  } else {
    const char* shownName = name ? name : kUnknownHostName;
    if (!html || flags->morehostinfo_append) {
      // "%s - %s": the address whole, the name cut to what is left.
      AppendShown(column, size, &len, address, html, limit);
      AppendTextN(column, size, &len, " - ");
      AppendShown(column, size, &len, shownName, html, limit - len);
    } else {
      // "<a href='#' title='%s'>%s</a>": the markup and the address whole.
      const char* open = "<a href='#' title='";
      const char* middle = "'>";
      const char* close = "</a>";
      char shownAddress[kHostColumnSize] = {0};
      size_t addressLen = 0;
      AppendShown(shownAddress, sizeof shownAddress, &addressLen, address, true,
                  sizeof shownAddress - 1);
      size_t fixed = std::strlen(open) + std::strlen(middle) + std::strlen(close) + addressLen;
      size_t room = fixed < limit ? limit - fixed : 0;
      AppendTextN(column, size, &len, open);
      AppendShown(column, size, &len, shownName, true, room);
      AppendTextN(column, size, &len, middle);
      AppendTextN(column, size, &len, shownAddress);
      AppendTextN(column, size, &len, close);
    }
  }
}
