#pragma once
// One entry of a media server's DIDL-Lite answer (a "container" or an
// "item" element): the few fields the browser needs, read from a private
// deep copy of the element so that the object can be copied again (into the
// shown listing, the page cache or the playing list) without the answer.
//
// Outside input: the element comes from a server on the network. Missing
// fields make the object invalid rather than fail later; nothing is read
// past what ixml parsed.
//
// Threading: immutable after construction; a copy may be read from any
// thread, one object is never shared between threads while being built.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ixml.h>

class DIDLObject {
 public:
  // Builds from element (deep-copied); a null element gives an invalid object.
  DIDLObject(IXML_Node* element, bool isContainer);
  ~DIDLObject();
  DIDLObject(const DIDLObject&) = delete;
  DIDLObject& operator=(const DIDLObject&) = delete;

  // A new object built from this one's element copy.
  std::unique_ptr<DIDLObject> Copy() const;

  bool hasRes() const { return !FResList.empty(); }
  // The texts of the res elements, in document order (empty without res).
  std::vector<std::string> getURL() const;
  // The resource to play: the first whose protocolInfo names a format the
  // audio engine plays; when none does (or none says), the first resource.
  // Empty without res.
  std::string PlayableURL() const;
  // True when a res element's protocolInfo ("http-get:*:audio/mpeg:*")
  // names a content format the audio engine plays.
  static bool IsPlayableProtocolInfo(const std::string& protocolInfo);
  // False for the titles the root listing hides (video and picture folders).
  bool isShownInRoot() const;

  IXML_Node* FElement = nullptr;
  std::string id;
  std::string parentID;
  std::string title;
  std::string cds_class;
  std::string restricted;
  std::optional<std::string> childCount;  // containers only, may be absent
  std::vector<IXML_Node*> FResList;       // items only, inside FElement
  bool FIsContainer = false;
  bool FValid = false;

  // The deepest nesting a Result may have (DIDL-Lite, an entry, its
  // properties and their descriptions need a handful of levels).
  static constexpr int kMaxDepth = 32;
  // Outcome of turning a DIDL-Lite document into objects.
  enum class ParseStatus { Ok, Unparsable, CountMismatch, Invalid };
  // Parses a Browse or Search Result: objects 0..numberReturned-1 in order,
  // all containers first, then the items. strictCount requires the element
  // count to equal numberReturned (Browse); metadata requires exactly one
  // container. numberReturned must not be negative.
  static ParseStatus ParseResult(const std::string& result, int numberReturned, bool strictCount,
                                 bool metadata, std::vector<std::unique_ptr<DIDLObject>>& out);
};
