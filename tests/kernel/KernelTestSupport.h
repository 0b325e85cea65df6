#pragma once
// Fakes shared by the controller's unit tests: a display link whose frames
// are read back from a socket pair, and a main tool that translates keys
// predictably and records what screens ask of it.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "framework/links/ControlFrame.h"
#include "framework/links/ControlFrameView.h"
#include "framework/links/ShowLink.h"
#include "framework/net/TMAEntClient.h"
#include "kernel/TBrisvalKernelMainTool.h"

// A TMAEntClient over one end of a socket pair; the test reads the other.
// Trace decodes display-link texts; RawTrace fits every link.
class LinkCapture {
 public:
  explicit LinkCapture(TMAEntClient& link) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::perror("socketpair");
    link.fd = sv[0];
    link.connected = 1;
    peer = sv[1];
    fcntl(peer, F_SETFL, O_NONBLOCK);
  }
  ~LinkCapture() { close(peer); }

  // Every byte written since the last call.
  std::vector<uint8_t> Drain() {
    std::vector<uint8_t> out;
    uint8_t buf[4096];
    ssize_t n;
    while ((n = read(peer, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
  }

  // The frames written since the last call, one line each:
  // "<command> a<A> b<B>" and, for commands that carry text, " '<text>'".
  std::vector<std::string> Trace(bool raw = false) { return Lines(Drain(), raw); }

  std::vector<std::string> RawTrace() { return Trace(true); }

  // The trace of bytes written to a link.
  static std::vector<std::string> Lines(const std::vector<uint8_t>& bytes, bool raw = false) {
    std::vector<std::string> lines;
    size_t off = 0;
    while (off + ControlFrame::kHeaderSize <= bytes.size()) {
      ControlFrameView v;
      v.header = ControlFrame::Decode(bytes.data() + off);
      v.bytes = bytes.data() + off;
      v.size = v.header.FrameSize();
      if (off + v.size > bytes.size()) {
        lines.push_back("TRUNCATED");
        break;
      }
      lines.push_back(raw ? RawLine(v) : Line(v));
      off += v.size;
    }
    return lines;
  }

  static std::string RawLine(const ControlFrameView& v) {
    char line[64];
    std::snprintf(line, sizeof line, "%02x a%x b%x m%d len%zu", v.Command(), v.ArgA(), v.ArgB(),
                  v.Module(), v.PayloadLength());
    return line;
  }

  static std::string Line(const ControlFrameView& v) {
    char head[64];
    std::snprintf(head, sizeof head, "%02x a%x b%x", v.Command(), v.ArgA(), v.ArgB());
    std::string line = head;
    switch (v.Command()) {
      case BV_IPC_SHOW_TYPE_TITLE:
      case BV_IPC_SHOW_TYPE_POPUP:
      case BV_IPC_SHOW_TYPE_LANGUAGE: line += " '" + ShowLink::DecodeTitle(v) + "'"; break;
      case BV_IPC_SHOW_TYPE_MENU_ROW: line += " '" + ShowLink::DecodeTextRow(v) + "'"; break;
      case BV_IPC_SHOW_TYPE_LIST_ITEM: {
        const auto p = ShowLink::DecodeListItem(v);
        line += " '" + p.text + "' " + std::to_string(p.icon1) + " " + std::to_string(p.icon2);
        break;
      }
      case BV_IPC_SHOW_TYPE_INPUT_ROW: {
        const auto p = ShowLink::DecodeInputRow(v);
        line += " '" + p.text + "' " + std::to_string(p.first) + " " + std::to_string(p.count);
        break;
      }
      case BV_IPC_SHOW_TYPE_BOTTOM_BAR: {
        const auto p = ShowLink::DecodeBottomBar(v);
        line += " '" + p.text + "' " + std::to_string(p.icon);
        break;
      }
      case BV_IPC_SHOW_TYPE_FORM_ROW: {
        const auto p = ShowLink::DecodeFormRow(v);
        line += " " + std::to_string(p.value) + " '" + p.label + "'";
        break;
      }
      case BV_IPC_SHOW_TYPE_FORM_VALUE_ROW: {
        const auto p = ShowLink::DecodeFormValueRow(v);
        line += " '" + p.label + "' '" + p.value + "'";
        break;
      }
      case BV_IPC_SHOW_TYPE_TRANSACTION_IMAGE:
      case BV_IPC_SHOW_TYPE_INFOS: line += " len" + std::to_string(v.PayloadLength()); break;
      default:
        if (v.PayloadLength() > 0) line += " len" + std::to_string(v.PayloadLength());
        break;
    }
    return line;
  }

  int peer = -1;
};

// A display client of its own with its capture.
class DisplayCapture {
 public:
  std::vector<uint8_t> Drain() { return capture.Drain(); }
  std::vector<std::string> Trace() { return capture.Trace(); }
  TMAEntClient client;
  LinkCapture capture{client};
};

// A main tool that translates "KEY" as "<KEY>" (or a text set in `texts`)
// and records the operations that screens call.
class FakeTool : public TBrisvalKernelMainTool {
 public:
  // The icon is written as its number on the link's list of popup icons.
  void ShowPopup(TBrisvalKernelIHMBuilder*, ShowLink::PopupIcon icon, int mode,
                 const TMAString& text) override {
    calls.push_back("ShowPopup " + std::to_string(static_cast<int>(icon)) + " " +
                    std::to_string(mode) + " " + text.GetString());
  }
  void ClosePopup(const void*) override { calls.push_back("ClosePopup"); }
  void EndBusy(const void*) override { calls.push_back("EndBusy"); }
  void BeginBusy(const void*) override { calls.push_back("BeginBusy"); }
  bool WaitCancelKey(const void*, int) override { return false; }
  void ShowConfig(const void*) override { calls.push_back("ShowConfig"); }
  void ShowBrowser(const void*) override { calls.push_back("ShowBrowser"); }
  void ShowPlay(const void*) override { calls.push_back("ShowPlay"); }
  void LeaveHourForBrowser(const void*) override {}
  void HoldBacklight(const void*) override {}
  void ReleaseBacklight(const void*) override {}
  void OnPresetKey(const void*, uint8_t, uint8_t) override {}
  bool IsLowBattery(const void*) override { return false; }
  void SetUsbKeyListener(TBrisvalKernelUsbKeyListener*) override {}
  void ShowWifiSetup(const void*) override {}
  TMAString Translate(const TMAString& key) override {
    auto it = texts.find(key.GetString());
    if (it != texts.end()) return TMAString(it->second.c_str());
    return TMAString((std::string("<") + key.GetString() + ">").c_str());
  }
  void SetLanguage(const TMAString&) override {}
  void SetNetworkState(bool) override {}
  bool IsBacklightOn(const void*) override { return true; }
  void EnableKeyFilter(const void*, bool) override {}
  void SetVolumeTarget(TBrisvalKernelButton*, bool) override {}
  void EnterStandby(const void*) override {}
  void OnTimeChanged(const void*) override {}
  void UpdateStandbyAlarms(const void*) override {}
  void RestartWifi(const void*) override {}
  void EndWifiResume(const void*) override {}
  TMAString TimeFormat(const TMAString&) override { return TMAString("24"); }
  void ShowFavourites(const void*) override {}
  void SetServiceToken(const TMAString&) override {}
  void RestartIdleTimers(const void*) override {}
  void NextPreset(const void*) override {}
  void PreviousPreset(const void*) override {}
  void RedrawHour(const void*) override {}
  void WakeAt(int64_t monotonicUs) override {
    if (wakeAt == 0 || monotonicUs < wakeAt) wakeAt = monotonicUs;
  }

  std::map<std::string, std::string> texts;
  int64_t wakeAt = 0;  // the earliest WakeAt since the test last cleared it
  std::vector<std::string> calls;
};
