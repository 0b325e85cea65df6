#pragma once

#include <vector>

#include "framework/text/TMAString.h"

// One folder of a USB key as the device shows it: its sub-folders and its
// playable audio files, in the order the system gives them (no sorting).
// The key's list screen shows these rows, and the play screen steps through
// the same files when one ends or the user asks for the next, so that both
// see the key alike and neither sees anything off it.
//
// The key is outside input: its names and links are whatever someone put on
// it, and they may change between a listing and the next. The folder is
// opened name by name from the key's own folder (ConfinedFile), so a folder
// swapped for a link after it was listed never leads off the key; a link is
// listed only when what it points at lies on the key itself. At most
// kMaxRows rows are kept out of at most kMaxEntriesRead entries read (the
// listing says when it was cut), and no row is kept whose path the engine's
// play command could not carry. Names are shown in the display's Latin-1
// (Utf8OrLatin1ToLatin1: converted when they are UTF-8, never a control
// byte); paths keep the names' own bytes.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelKeyFolder {
 public:
  static constexpr int kMaxRows = 1000;
  // The most entries of one folder read for its rows: the rows of a folder
  // with more say that it was cut.
  static constexpr int kMaxEntriesRead = 4 * kMaxRows;

  struct Row {
    TMAString path;   // the device path: folder, "/", the name's own bytes
    TMAString shown;  // what the display shows: the name, a file's without its suffix
    bool isFolder = false;
  };

  // Lists folder, which must be root or lie below it (both in their
  // normalised device form); a folder that cannot be opened on the key
  // gives no rows.
  void List(const TMAString& root, const TMAString& folder);

  // The shown name of an accepted file name (the name without its playable
  // suffix and the one character before it), or false when the name has no
  // playable suffix.
  static bool AcceptedName(const char* name, TMAString& shown);

  std::vector<Row> rows;
  // The folder held more than the rows kept.
  bool cut = false;
};
