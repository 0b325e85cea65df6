#pragma once

#include <vector>

#include "framework/text/TMAString.h"
#include "platform/ConfinedFile.h"

class ConfinedRoot;

// One folder of a USB key as the device shows it: its sub-folders and its
// playable audio files, in the order the system gives them (no sorting).
// The key's list screen shows these rows, and the play screen steps through
// the same files when one ends or the user asks for the next, so that both
// see the key alike and neither sees anything off it.
//
// The key is outside input: its names and links are whatever someone put on
// it, and they may change between a listing and the next. Every read starts
// from the key's folder as it was opened at the plug (a ConfinedRoot held
// for the key's life), never from its mount path again, and walks from
// there name by name (ConfinedFile): the key's folder or a folder of it
// swapped for a link after the plug never leads off the key; a link is
// listed only when what it points at lies on the key itself. At most
// kMaxRows rows are kept out of at most kMaxEntriesRead entries read (the
// listing says when it was cut), and no row is kept whose path the engine's
// play command could not carry.
//
// The work of a read is bounded whatever the key holds: each entry is
// looked at once from the folder, and a link is resolved on the key within
// one budget of names for all the links of the read (kLinkNamesPerRead);
// links met once it is spent get no row, and the read says it was cut. Names are shown in the display's Latin-1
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
  // The most entries the next-file walk reads: as many as a FAT folder can
  // hold, so that it finds the next file past the listing's caps.
  static constexpr int kMaxNeighbourEntries = 65536;
  // The names the links of one read may walk together: as many as eight
  // resolves of the longest kind.
  static constexpr int kLinkNamesPerRead = 8 * ConfinedFile::kMaxNames;

  struct Row {
    TMAString path;   // the device path: folder, "/", the name's own bytes
    TMAString shown;  // what the display shows: the name, a file's without its suffix
    bool isFolder = false;
  };

  // Lists folder, which must be root's path or lie below it (in its
  // normalised device form); a folder that cannot be opened on the key (or
  // a root that is closed) gives no rows.
  void List(const ConfinedRoot& root, const TMAString& folder);

  // The file before or after path among the files of its folder below
  // root, as the listing shows them (the folder's own order), wrapping at
  // the ends. The folder is read past the listing's caps, up to
  // kMaxNeighbourEntries entries, and only names that play are looked at.
  // False when path is no longer a regular file on root, its folder cannot
  // be read or path is not among its files.
  static bool Neighbour(const ConfinedRoot& root, const TMAString& path, bool backward,
                        Row& neighbour);

  // The shown name of an accepted file name (the name without its playable
  // suffix and the one character before it), or false when the name has no
  // playable suffix.
  static bool AcceptedName(const char* name, TMAString& shown);

  std::vector<Row> rows;
  // The folder held more than the rows kept.
  bool cut = false;
};
