#pragma once

#include <string>

class TBVXMLParser;

// Writes, one "name: value" line each, everything the parsers of a read
// document give: the account and cache-control parts, the content part's
// fields and every item of its lists, read through the parsers' own
// cursors (an item that does not read shows as "unreadable"). Texts are
// quoted, bytes outside printable ASCII written as \xHH, so the output is
// stable and diffable.
//
// Used by the BrisvalXMLDump tool and by the reader's fuzz target, which
// reaches every reader operation through it.
//
// Threading: none; moves the parsers' cursors.
std::string DumpServiceDocument(TBVXMLParser& parser);
