#pragma once

// GeneralDriver: "/dev/BrisvalGeneralDrv", a general-purpose driver with one
// on/off state: request 0 reads the state (into an int), request 1 sets it
// (the value passed as the argument itself). Opened per use.
//
// Device build: the driver. Host build: "$BRISVAL_ROOT/dev/BrisvalGeneralDrv"
// is a plain file holding the state as text ("0" or "1"), and every request
// is appended to "$BRISVAL_ROOT/var/generaldrv.log" ("ioctl 1 1").
//
// Threading: one owner thread.
class GeneralDriver {
 public:
  static constexpr unsigned long kRequestGetState = 0;
  static constexpr unsigned long kRequestSetState = 1;

  GeneralDriver() = default;
  ~GeneralDriver();
  GeneralDriver(const GeneralDriver&) = delete;
  GeneralDriver& operator=(const GeneralDriver&) = delete;

  [[nodiscard]] bool Open();
  void Close();
  bool IsOpen() const { return fd >= 0; }

  // Request 0; false when it fails.
  bool GetState(int& state);
  // Request 1 with the value; false when it fails.
  bool SetState(int value);

 private:
  void Log(unsigned long request, int value);

  int fd = -1;
};
