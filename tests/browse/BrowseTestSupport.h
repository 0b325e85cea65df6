#pragma once
// The source screens' test bench: a fake main tool that also records the
// key filter and preset keys, a cache client on a socket pair whose
// requests the test reads and answers, a play screen with its own links, a
// fake clock, and a button listener that records what screens report.

#include <unistd.h>

#include <string>
#include <vector>

#include "framework/links/CacheLink.h"
#include "kernel/TBrisvalKernelBrowserListener.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/browse/TBrisvalKernelBrowser.h"
#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelPlay.h"
#include "kernel/TBrisvalKernelUPnP.h"
#include "platform/FakeClock.h"
#include "tests/kernel/KernelLinkPair.h"
#include "tests/kernel/KernelTestSupport.h"

class BrowseTool : public FakeTool {
 public:
  void EnableKeyFilter(const void*, bool on) override {
    filter = on;
    calls.push_back(std::string("EnableKeyFilter ") + (on ? "on" : "off"));
  }
  void OnPresetKey(const void*, uint8_t preset, uint8_t longPress) override {
    calls.push_back("OnPresetKey " + std::to_string(preset) + " " + std::to_string(longPress));
  }
  bool Called(const std::string& call) const {
    for (const auto& c : calls)
      if (c == call) return true;
    return false;
  }
  bool filter = false;
};

class ListenerLog : public TBrisvalKernelButtonListener {
 public:
  void OnButtonFinished(TBrisvalKernelButton* sender) override { finished.push_back(sender); }
  void OnButtonNext(TBrisvalKernelButton* sender) override { next.push_back(sender); }
  std::vector<TBrisvalKernelButton*> finished;
  std::vector<TBrisvalKernelButton*> next;
};

// A browser listener that keeps copies of the chosen records.
class ChoiceLog : public TBrisvalKernelBrowserListener {
 public:
  void OnItemSelected(TBrisvalKernelButton*,
                      const TBrisvalKernelBrowserSelectedItem* item) override {
    chosen.push_back(*item);
  }
  std::vector<TBrisvalKernelBrowserSelectedItem> chosen;
};

// One request the cache client wrote: command, id, and the menu id or the
// transaction's extra data where the request has one.
struct CacheRequest {
  uint8_t command = 0;
  uint8_t id = 0;
  uint32_t menuID = 0;
  std::string extra;
};

class BrowseBench {
 public:
  BrowseBench() {
    alarm(60);  // watchdog: a hang ends the test program
    clock.SetNow(int64_t(1767225600) * 1000000);
  }
  ~BrowseBench() { alarm(0); }

  std::vector<CacheRequest> Requests() {
    std::vector<CacheRequest> out;
    for (const auto& f : cacheLink.Frames()) {
      CacheRequest r;
      r.command = f[2];
      r.id = f[1];
      const ControlFrameView v = KernelLinkPair::View(f);
      if (r.command == CacheLink::BV_IPC_CACHE_TYPE_MENU_REQ) {
        CacheLink::DecodeId(v, r.menuID);
      } else if (r.command == CacheLink::BV_IPC_CACHE_TYPE_TRANSACTION_REQ) {
        CacheLink::TransactionPayload p;
        if (CacheLink::DecodeTransaction(v, p)) {
          r.menuID = p.menuID;
          r.extra = p.extraData;
        }
      } else if (r.command == CacheLink::BV_IPC_CACHE_TYPE_SET_PRESET_REQ) {
        CacheLink::PresetPayload p;
        if (CacheLink::DecodeSetPreset(v, p)) r.menuID = p.menuID;
      }
      if (r.command == CacheLink::BV_IPC_CACHE_TYPE_CANCEL_REQ) {
        cancels++;
        continue;
      }
      out.push_back(r);
      last = r;
    }
    return out;
  }

  // Answers the last request written (the one a screen waits for) and
  // returns it.
  CacheRequest Answer(const std::string& xml) {
    Requests();
    const CacheRequest r = last;
    Reply(r.id, xml);
    return r;
  }
  // What the display received before is dropped, so that its socket never
  // fills; a test reads what the answer drew.
  void Reply(uint8_t id, const std::string& xml) {
    display.Drain();
    cacheLink.Send(CacheLink::EncodeAnswer(id, xml));
  }

  CacheRequest last;
  int cancels = 0;
  BrowseTool tool;
  FakeClock clock;
  DisplayCapture display;
  KernelLinkPair cacheLink;
  KernelLinkPair audio;
  KernelLinkPair upnpLink;
  TBrisvalKernelCache cache{&cacheLink.client, &tool, &clock};
  TBrisvalKernelUPnP upnp{&upnpLink.client, &tool, &clock};
  TBrisvalKernelPlay play{&display.client, &audio.client, &cache, &upnp, &tool, &clock};
};

// A menu node of the service with items (id, title, IconID).
struct MenuRow {
  int id;
  std::string title;
  int icon;
};

inline std::string MenuXml(int menuID, const std::string& title, const std::vector<MenuRow>& rows) {
  std::string xml = "<Brisval><Menu MenuID=\"" + std::to_string(menuID) + "\" Title=\"" + title +
                    "\" IconID=\"1\" BackMenuID=\"0\" IsCachable=\"1\"><Node>";
  for (const MenuRow& r : rows)
    xml += "<MenuItem MenuID=\"" + std::to_string(r.id) + "\" Title=\"" + r.title + "\" IconID=\"" +
           std::to_string(r.icon) + "\" />";
  return xml + "</Node></Menu></Brisval>";
}

// The main browser of a bench with one service entry (menu 1001), its top
// menu answered and shown; its owner records what it reports.
struct ServiceBrowser {
  explicit ServiceBrowser(BrowseBench& b)
      : browser(&b.display.client, &b.cache, &b.play, &b.upnp, &b.tool, &b.clock) {
    browser.owner = &owner;
    browser.showServiceMenu = 1;
    browser.Enter(0);
    browser.Draw();
    b.Answer(MenuXml(0, "Root", {{1001, "Genres", 1}}));
  }
  ListenerLog owner;
  TBrisvalKernelBrowser browser;
};

inline std::string AssetXml(int menuID, const std::string& title, int backMenuID) {
  return "<Brisval><Menu MenuID=\"" + std::to_string(menuID) + "\" Title=\"" + title +
         "\" IconID=\"2\" BackMenuID=\"" + std::to_string(backMenuID) +
         "\" IsCachable=\"0\"><Asset Type=\"1\" PlayMode=\"0\" AuthProfile=\"0\"><AudioStream>"
         "<StreamType>1</StreamType><Access>0</Access><Format>MP3</Format>"
         "<StreamURLs><StreamURL>http://127.0.0.1:9/live</StreamURL></StreamURLs>"
         "</AudioStream></Asset></Menu></Brisval>";
}

inline std::string ErrorXml(int code, const std::string& title) {
  return "<Brisval><Authentication><Error Code=\"" + std::to_string(code) + "\" Title=\"" + title +
         "\" /></Authentication></Brisval>";
}
