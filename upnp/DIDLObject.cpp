/*
 * Turns DIDL-Lite into objects: ParseResult parses the whole answer with ixml, gathers the
 * container and item elements, and builds one DIDLObject per counted entry, each of which
 * deep-copies its element and reads its fields from that copy. The res nodes an item lists live
 * inside its copy, so they stay valid until the destructor frees the copy. Playability is judged
 * from a res element's protocolInfo format against a fixed list, and root visibility from words in
 * the title.
 */
#include "upnp/DIDLObject.h"

#include <cstdio>
#include <cctype>
#include <cstring>

#include "upnp/DocumentHelpers.h"
#include "upnp/XmlText.h"

namespace {

// A missing attribute comes back as nullopt, kept apart from an empty value.
std::optional<std::string> Attribute(IXML_Node* node, const char* name) {
  const char* value = ixmlElement_getAttribute(reinterpret_cast<IXML_Element*>(node), name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Words that hide a root entry (video and picture folders), matched with
// this exact case anywhere in the UTF-8 title.
constexpr const char* kRootHidden[] = {
    "vid",     "Vid",      "photo",    "Photo",           "image",          "Image",
    "picture", "Picture",  "movie",    "Movie",           "film",           "bilder",
    "Bilder",  "immagini", "Immagini", "im\xC3\xA1genes", "Im\xC3\xA1genes"};

}  // namespace

DIDLObject::DIDLObject(IXML_Node* element, bool isContainer) {
  if (!element) return;
  // Every field and FResList are read from this clone, which lets ParseResult free its document
  // right after building the objects.
  FElement = ixmlNode_cloneNode(element, 1);
  FIsContainer = isContainer;
  if (!FElement) return;
  // Fields are read in a fixed order, and the first missing one returns with FValid still false,
  // leaving the later fields empty.
  auto idText = Attribute(FElement, "id");
  if (!idText) {
    std::printf("[BrisvalDMC] DIDLObject(): id cree NULL\n");
    return;
  }
  id = *idText;
  auto parent = Attribute(FElement, "parentID");
  if (!parent) {
    std::printf("[BrisvalDMC] DIDLObject(): parentID cree NULL\n");
    return;
  }
  parentID = *parent;
  auto titleText = DocumentHelpers::FindElementText(FElement, "dc:title", false);
  // FindElement also accepts the node itself; a DIDL entry is never named
  // dc:title, so this reads the direct children only.
  if (!titleText) {
    std::printf("[BrisvalDMC] DIDLObject(): title cree NULL\n");
    return;
  }
  title = *titleText;
  auto cls = DocumentHelpers::FindElementText(FElement, "upnp:class", false);
  if (!cls) {
    std::printf("[BrisvalDMC] DIDLObject(): cds_class cree NULL\n");
    return;
  }
  cds_class = *cls;
  auto restrictedText = Attribute(FElement, "restricted");
  if (!restrictedText) {
    std::printf("[BrisvalDMC] DIDLObject(): restricted cree NULL ou attribut non trouv\xC3\xA9\n");
    return;
  }
  restricted = *restrictedText;
  if (isContainer) {
    // A container without childCount stays valid; the count is simply absent.
    childCount = Attribute(FElement, "childCount");
    if (!childCount) std::printf("[BrisvalDMC] DIDLObject(): childCount cree NULL\n");
  } else {
    // Searches all descendants of the copy, not only direct children; the nodes belong to FElement
    // and are not freed here.
    IXML_NodeList* res =
        ixmlElement_getElementsByTagName(reinterpret_cast<IXML_Element*>(FElement), "res");
    if (res) {
      const unsigned long n = ixmlNodeList_length(res);
      for (unsigned long i = 0; i < n; ++i) FResList.push_back(ixmlNodeList_item(res, i));
      ixmlNodeList_free(res);
    }
    // An item without res is still valid; hasRes reports it.
    if (FResList.empty()) std::printf("[BrisvalDMC] DIDLObject() item cree sans res \n");
  }
  FValid = true;
}

DIDLObject::~DIDLObject() {
  // Freeing the copy also frees every node in FResList.
  if (FElement) ixmlNode_free(FElement);
}

std::unique_ptr<DIDLObject> DIDLObject::Copy() const {
  // Clones the clone again, so the new object does not depend on this one's lifetime.
  return std::make_unique<DIDLObject>(FElement, FIsContainer);
}

std::vector<std::string> DIDLObject::getURL() const {
  std::vector<std::string> urls;
  if (FResList.empty()) {
    std::printf("[BrisvalUPnP] DIDLObject::getURL() -> This object has no ressources!\n");
    return urls;
  }
  // One string per res in document order; a res for which NodeText gives nothing contributes an
  // empty string.
  for (IXML_Node* res : FResList) urls.push_back(DocumentHelpers::NodeText(res).value_or(""));
  return urls;
}

bool DIDLObject::IsPlayableProtocolInfo(const std::string& protocolInfo) {
  // The formats of the engine's demultiplexers and decoders: MP3 and MPEG
  // audio, AAC and MP4, WMA in ASF, WAV and its PCM forms, RealAudio.
  static constexpr const char* kPlayable[] = {"audio/mpeg",
                                              "audio/mp3",
                                              "audio/x-mpeg",
                                              "audio/mpeg3",
                                              "audio/x-mp3",
                                              "audio/mp4",
                                              "audio/x-m4a",
                                              "audio/m4a",
                                              "audio/aac",
                                              "audio/x-aac",
                                              "audio/aacp",
                                              "audio/vnd.dlna.adts",
                                              "audio/3gpp",
                                              "audio/x-ms-wma",
                                              "audio/wma",
                                              "video/x-ms-asf",
                                              "audio/wav",
                                              "audio/x-wav",
                                              "audio/wave",
                                              "audio/vnd.wave",
                                              "audio/basic",
                                              "audio/x-pn-realaudio",
                                              "audio/vnd.rn-realaudio",
                                              "audio/x-realaudio"};
  // protocol:network:contentFormat:additionalInfo
  const size_t first = protocolInfo.find(':');
  // At least two colons are needed; "http-get:*" alone is not playable.
  if (first == std::string::npos) return false;
  const size_t second = protocolInfo.find(':', first + 1);
  if (second == std::string::npos) return false;
  const size_t third = protocolInfo.find(':', second + 1);
  // The format runs to the third colon, or to the end when there is none.
  std::string format = protocolInfo.substr(
      second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
  // Parameters of the type (";codecs=...") and case do not matter.
  format = format.substr(0, format.find(';'));
  // "http-get:*:Audio/MPEG;codecs=mp3:*" becomes "audio/mpeg" and matches.
  for (char& c : format) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* playable : kPlayable)
    if (format == playable) return true;
  return false;
}

std::string DIDLObject::PlayableURL() const {
  for (IXML_Node* res : FResList) {
    const auto info = Attribute(res, "protocolInfo");
    // Takes the first res whose format plays; a res without protocolInfo is passed over here.
    if (info && IsPlayableProtocolInfo(*info)) return DocumentHelpers::NodeText(res).value_or("");
  }
  // When none qualifies, falls back to the first res whatever its format.
  return FResList.empty() ? std::string()
                          : DocumentHelpers::NodeText(FResList.front()).value_or("");
}

bool DIDLObject::isShownInRoot() const {
  // Case-sensitive substring match: "My Videos" is hidden by "Vid", while "Films" is shown because
  // only lower-case "film" is listed.
  for (const char* word : kRootHidden)
    if (title.find(word) != std::string::npos) return false;
  return true;
}

DIDLObject::ParseStatus DIDLObject::ParseResult(const std::string& result, int numberReturned,
                                                bool strictCount, bool metadata,
                                                std::vector<std::unique_ptr<DIDLObject>>& out) {
  // Cleared first, so every non-Ok return leaves out empty.
  out.clear();
  if (numberReturned < 0) return ParseStatus::CountMismatch;
  // A real answer nests a few levels; deeper is refused before ixml, whose
  // cost grows with the square of the nesting.
  if (!XmlText::NestingWithin(result, kMaxDepth)) return ParseStatus::Unparsable;
  IXML_Document* doc = nullptr;
  if (ixmlParseBufferEx(result.c_str(), &doc) != IXML_SUCCESS || !doc)
    return ParseStatus::Unparsable;
  // The node lists are linked lists: walked once into vectors, so that a
  // long answer costs linear time, not a walk from the head per element.
  auto collect = [doc](const char* tag) {
    std::vector<IXML_Node*> nodes;
    IXML_NodeList* list = ixmlDocument_getElementsByTagName(doc, tag);
    for (IXML_NodeList* n = list; n; n = n->next)
      if (n->nodeItem) nodes.push_back(n->nodeItem);
    if (list) ixmlNodeList_free(list);
    return nodes;
  };
  const std::vector<IXML_Node*> containers = collect("container");
  const std::vector<IXML_Node*> items = collect("item");
  const long c = static_cast<long>(containers.size());
  const long i = static_cast<long>(items.size());
  ParseStatus status = ParseStatus::Ok;
  // With 2 containers, 3 items and numberReturned 4, strictCount fails here; without it the 2
  // containers and the first 2 items are built.
  if (strictCount && c + i != numberReturned) status = ParseStatus::CountMismatch;
  // Metadata mode accepts only a count of exactly one, whatever the elements.
  if (status == ParseStatus::Ok && metadata && numberReturned != 1)
    status = ParseStatus::CountMismatch;
  if (status == ParseStatus::Ok) {
    // Extra elements beyond numberReturned are ignored; a missing one (a
    // server that counts more than it sends) is an invalid object.
    for (long k = 0; k < numberReturned; ++k) {
      IXML_Node* element = nullptr;
      // In metadata mode the one object is always built from the first container, as a container;
      // with no container the null element yields an invalid object.
      const bool isContainer = k < c || metadata;
      if (metadata)
        element = c > 0 ? containers[0] : nullptr;
      else if (k < c)
        element = containers[k];
      else if (k - c < i)
        element = items[k - c];
      // numberReturned 6 with only 5 elements leaves element null at k = 5, so that object is
      // invalid and the whole result is dropped.
      auto object = std::make_unique<DIDLObject>(element, isContainer);
      if (!object->FValid) {
        status = ParseStatus::Invalid;
        out.clear();
        break;
      }
      out.push_back(std::move(object));
    }
  }
  // Freed after the loop; each object already holds its own copy, so nothing in out points into
  // doc.
  ixmlDocument_free(doc);
  return status;
}
