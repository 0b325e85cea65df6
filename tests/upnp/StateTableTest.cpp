// The services' state tables against the service descriptions shipped in
// the sandbox, and the device description rewrite.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <ixml.h>

#include "platform/AtomicFile.h"
#include "upnp/AVTransportService.h"
#include "upnp/ConnectionManagerService.h"
#include "upnp/DocumentHelpers.h"
#include "upnp/RenderingControlService.h"
#include "tests/support/TestSandbox.h"
#include "upnp/TBrisvalUPnP.h"

namespace {

// Directory of the shipped service and device descriptions, under the source tree the build names.
const std::string kConf = std::string(BRISVAL_SOURCE_DIR) + "/tools/sandbox/conf/upnp/";

// Whole file as bytes; a file that cannot be opened gives an empty string rather than an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Text of the element name looked up from node, or an empty string when FindElementText finds
// none, so a missing child compares unequal to any non-empty column.
std::string Child(IXML_Node* node, const char* name) {
  return DocumentHelpers::FindElementText(node, name, false).value_or("");
}

// Every row of the table is declared alike in the description, every
// variable of the description is a row, and every argument's related
// variable exists.
void CheckTable(const char* file, const UPnPStateTable& table) {
  IXML_Document* doc = ixmlLoadDocument((kConf + file).c_str());
  ASSERT_NE(doc, nullptr) << file;
  std::set<std::string> declared;
  IXML_NodeList* vars = ixmlDocument_getElementsByTagName(doc, "stateVariable");
  ASSERT_NE(vars, nullptr);
  for (unsigned long i = 0; i < ixmlNodeList_length(vars); ++i) {
    IXML_Node* v = ixmlNodeList_item(vars, i);
    const std::string name = Child(v, "name");
    declared.insert(name);
    // table.count stands for no row; a name appearing twice in the table keeps its last index.
    size_t row = table.count;
    for (size_t r = 0; r < table.count; ++r)
      if (name == table.rows[r].name) row = r;
    // A failed ASSERT returns from CheckTable only, so the test still goes on to check the other
    // files.
    ASSERT_LT(row, table.count) << file << ": " << name << " has no row";
    const UPnPStateVariable& s = table.rows[row];
    EXPECT_EQ(Child(v, "dataType"), s.dataType) << name;
    // A variable without sendEvents yields an empty string, which matches neither yes nor no.
    const char* events = ixmlElement_getAttribute(reinterpret_cast<IXML_Element*>(v), "sendEvents");
    EXPECT_EQ(std::string(events ? events : ""), s.evented ? "yes" : "no") << name;
    // The allowed values are joined with commas in document order, so the row must list them in
    // the same order and spelling.
    std::string allowed;
    if (IXML_Node* list = DocumentHelpers::FindChildElement(v, "allowedValueList", false)) {
      for (IXML_Node* a = ixmlNode_getFirstChild(list); a; a = ixmlNode_getNextSibling(a)) {
        if (ixmlNode_getNodeType(a) != eELEMENT_NODE) continue;
        if (!allowed.empty()) allowed += ",";
        allowed += DocumentHelpers::NodeText(a).value_or("");
      }
    }
    EXPECT_EQ(allowed, s.allowed) << name;
    if (*s.allowed) {
      // Commas on both sides make the match whole. With allowed STOPPED,PLAYING the search is for
      // ,STOPPED, in ,STOPPED,PLAYING, so a part such as STOP would not match.
      const std::string initial = std::string(",") + s.allowed + ",";
      EXPECT_NE(initial.find(std::string(",") + s.initial + ","), std::string::npos)
          << name << ": the initial value is allowed";
    }
  }
  ixmlNodeList_free(vars);
  // declared is a set and every name has a row, so equal sizes mean the table holds no row the
  // description lacks.
  EXPECT_EQ(declared.size(), table.count) << file;
  IXML_NodeList* related = ixmlDocument_getElementsByTagName(doc, "relatedStateVariable");
  // The list is null when the description has no such element, hence the check before each use.
  for (unsigned long i = 0; related && i < ixmlNodeList_length(related); ++i) {
    const std::string name = DocumentHelpers::NodeText(ixmlNodeList_item(related, i)).value_or("");
    EXPECT_EQ(declared.count(name), 1u) << file << ": argument related to " << name;
  }
  if (related) ixmlNodeList_free(related);
  ixmlDocument_free(doc);
}

TEST(StateTables, MatchTheServiceDescriptions) {
  CheckTable("AVTransport.xml", AVTransportService::kTable);
  CheckTable("RenderingControl.xml", RenderingControlService::kTable);
  CheckTable("ConnectionManager.xml", ConnectionManagerService::kTable);
}

TEST(StateTables, DeviceDescriptionRoutesTheThreeServices) {
  // The three service ids and the MediaRenderer device type must appear verbatim in the shipped
  // device description.
  const std::string desc = ReadAll(kConf + "devicedesc.xml");
  for (const char* id : {AVTransportService::kServiceId, RenderingControlService::kServiceId,
                         ConnectionManagerService::kServiceId})
    EXPECT_NE(desc.find(std::string("<serviceId>") + id + "</serviceId>"), std::string::npos) << id;
  EXPECT_NE(desc.find("urn:schemas-upnp-org:device:MediaRenderer:1"), std::string::npos);
}

class DescriptionFiles : public ::testing::Test {
 protected:
  // Each test works on a copy in the sandbox, never on the shipped file.
  void SetUp() override { box.Write("devicedesc.xml", ReadAll(kConf + "devicedesc.xml")); }

  // Declared before dir and path, which are initialised from it in declaration order.
  TestSandbox box{"upnp-desc", TestSandbox::RootVariable::kKeep};
  const std::string dir = box.Root();
  const std::string path = box.Path("devicedesc.xml");
};

TEST_F(DescriptionFiles, RewriteKeepsOnePrologAndTheSameSizeEveryTime) {
  // The first rewrite may change the copy. Five more with the same ids must leave it
  // byte-identical, with one prolog at its start and still parseable.
  ASSERT_EQ(TBrisvalUPnP::SetDescriptionIds("02AB56cd0001", "uuid:02AB56cd0001", path), 0);
  const std::string first = ReadAll(path);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(TBrisvalUPnP::SetDescriptionIds("02AB56cd0001", "uuid:02AB56cd0001", path), 0);
  const std::string later = ReadAll(path);
  EXPECT_EQ(later, first);
  EXPECT_EQ(later.find("<?xml"), 0u);
  EXPECT_EQ(later.find("<?xml", 1), std::string::npos);
  EXPECT_NE(later.find("<serialNumber>02AB56cd0001</serialNumber>"), std::string::npos);
  EXPECT_NE(later.find("<UDN>uuid:02AB56cd0001</UDN>"), std::string::npos);
  IXML_Document* doc = ixmlParseBuffer(later.c_str());
  EXPECT_NE(doc, nullptr);
  if (doc) ixmlDocument_free(doc);
  EXPECT_EQ(AtomicFile::RemoveLeftovers(path), 0) << "no temporary file left";
}

TEST_F(DescriptionFiles, AFailedRewriteLeavesTheOldFile) {
  const std::string noUdn =
      "<?xml version=\"1.0\"?><root><device><serialNumber>1</serialNumber>"
      "</device></root>";
  box.Write("devicedesc.xml", noUdn);
  // Without a UDN element the rewrite fails with 1 and the file keeps its bytes. Nor does a failed
  // rewrite create a path that did not exist.
  EXPECT_EQ(TBrisvalUPnP::SetDescriptionIds("1", "uuid:1", path), 1);
  EXPECT_EQ(ReadAll(path), noUdn);
  EXPECT_EQ(TBrisvalUPnP::SetDescriptionIds("1", "uuid:1", dir + "/missing.xml"), 1);
  EXPECT_NE(access((dir + "/missing.xml").c_str(), F_OK), 0);
}

TEST_F(DescriptionFiles, MacAddressFile) {
  const struct {
    const char* text;
    const char* mac;
  } cases[] = {
      {"02:42:56:00:00:01", "024256000001"},
      {"0a:Bc:dE:f0:12:34\n", "0aBcdEf01234"},  // letter case kept
      {"02:42:56:00:00", "000000000000"},       // short
      {"02:42:56:00:00:0g", "000000000000"},    // not hexadecimal
      {"02-42-56-00-00-01", "000000000000"},
  };
  const std::string mac = dir + "/wifi.macaddress";
  for (const auto& c : cases) {
    box.Write("wifi.macaddress", c.text);
    EXPECT_EQ(TBrisvalUPnP::ReadMacAddress(mac), c.mac) << c.text;
  }
  EXPECT_EQ(TBrisvalUPnP::ReadMacAddress(dir + "/none"), "000000000000");
}

}  // namespace
