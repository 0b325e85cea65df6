// BrisvalXMLDump: reads radio-service documents and prints what each parser
// of the service document reader found in them.
//
//   BrisvalXMLDump FILE...      (- reads standard input)
//
// Exit status: 0 when every document parsed, 1 when one did not (its
// partial reading is still printed), 2 when a file could not be read.
#include <cstdio>
#include <string>

#include "framework/service/TBVXMLParser.h"
#include "framework/text/TMAString.h"
#include "tools/BrisvalXMLDump/ServiceDocumentDump.h"

namespace {

bool ReadAll(const char* path, std::string& out) {
  const bool isStdin = std::string(path) == "-";
  FILE* f = isStdin ? stdin : std::fopen(path, "rb");
  if (!f) return false;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
  const bool ok = !std::ferror(f);
  if (!isStdin) std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...  (- for standard input)\n", argv[0]);
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string text;
    if (!ReadAll(argv[i], text)) {
      std::perror(argv[i]);
      status = 2;
      continue;
    }
    TMAString document;
    document.SetData(text.data(), static_cast<int>(text.size()));
    TBVXMLParser parser;
    const bool ok = parser.Parse(document);
    if (argc > 2) std::printf("file: %s\n", argv[i]);
    std::printf("parse: %s\n", ok ? "ok" : "failed");
    std::fputs(DumpServiceDocument(parser).c_str(), stdout);
    if (!ok && status == 0) status = 1;
  }
  return status;
}
