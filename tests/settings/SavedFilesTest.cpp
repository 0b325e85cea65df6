// Every file the controller saves, cut short at several points of a save:
// the file stays whole (as it was before), and the controller's start
// removes what the cut save left beside it.
//
// The cut is a file-size limit in a child process: the save is killed
// (SIGXFSZ) as it writes byte n, as a kill or a power loss would stop it.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "SettingsTestSupport.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelMain.h"
#include "kernel/settings/TBrisvalKernelReset.h"
#include "kernel/settings/TMATimeZoneList.h"
#include "kernel/wireless/TMAWifi.h"

namespace {

// Runs save in a child process whose writes stop at limit bytes; true when
// the child was killed there.
bool CutShort(const std::function<void()>& save, rlim_t limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    struct rlimit none = {0, 0}, size = {limit, limit};
    setrlimit(RLIMIT_CORE, &none);
    setrlimit(RLIMIT_FSIZE, &size);
    std::signal(SIGXFSZ, SIG_DFL);
    save();
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

// The temporaries of saves of the file at path ("X.ini.AbC123").
int Leftovers(const std::string& path) {
  const std::string folder = path.substr(0, path.rfind('/'));
  const std::string base = path.substr(path.rfind('/') + 1) + ".";
  int n = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).size() == base.size() + 6 &&
          std::string(e->d_name).compare(0, base.size(), base) == 0)
        n++;
    closedir(d);
  }
  return n;
}

void SaveIni(const char* path, int version) {
  TMAIniFile file(path, false);
  file.WriteString("Saved", "Value", version == 0 ? "old" : "a newer, longer value");
}

TEST(SavedFiles, ACutSaveLeavesTheFileWholeAndItsLeftoversGoAtStart) {
  struct Row {
    const char* file;  // device path
    std::function<void(SettingsBench&, int version)> save;
    bool removedFirst = false;  // the save removes the file before writing it
  };
  auto ini = [](const char* path) {
    return [path](SettingsBench&, int version) { SaveIni(path, version); };
  };
  const Row rows[] = {
      {"/root/data/sav/BrisvalAlarms.ini", ini("/root/data/sav/BrisvalAlarms.ini")},
      {"/root/data/sav/BrisvalEqualisor.ini", ini("/root/data/sav/BrisvalEqualisor.ini")},
      {"/root/data/sav/BrisvalShow.ini", ini("/root/data/sav/BrisvalShow.ini")},
      {"/root/data/sav/BrisvalWifi.ini", ini("/root/data/sav/BrisvalWifi.ini")},
      {"/root/data/sav/BrisvalTime.ini", ini("/root/data/sav/BrisvalTime.ini")},
      {"/root/data/sav/BrisvalWizard.ini", ini("/root/data/sav/BrisvalWizard.ini")},
      {"/root/data/sav/BrisvalPower.ini", ini("/root/data/sav/BrisvalPower.ini")},
      {"/root/data/sav/BrisvalLanguage.ini", ini("/root/data/sav/BrisvalLanguage.ini")},
      {"/root/data/sav/BrisvalTimeZone.ini",
       [](SettingsBench&, int version) {
         TMATimeZoneList zones(TMAString("/zones"));
         zones.LoadSelection(TMAString("/root/data/sav/BrisvalTimeZone.ini"));
         zones.Select(version);
       }},
      {"/root/data/sav/BrisvalReset.ini",
       [](SettingsBench& bench, int) {
         TBrisvalKernelReset reset{&bench.display.client, &bench.tool, bench.clock};
         reset.Draw();
         reset.OnKeySelect(0, 0);  // yes
       },
       true},
      {"/etc/wpa_supplicant.conf",
       [](SettingsBench& bench, int version) {
         TMAWifi wifi(nullptr, bench.clock);
         (void)wifi.WriteWpaConfig(version == 0 ? "old pass phrase" : "a newer pass phrase", "Net",
                                   "02:00:00:00:00:01");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    SettingsBench bench;
    // A zone catalogue, and the time-zone link the selection goes with.
    mkdir(bench.sandbox.Path("/zones").c_str(), 0755);
    bench.sandbox.Write("/zones/_liste.def", "Paris@France\nKiritimati@Pacific-Kiritimati\n");
    for (const char* zone : {"/zones/France", "/zones/Pacific-Kiritimati"})
      bench.sandbox.Write(zone, "TZif");
    symlink(bench.sandbox.Path("/zones/France").c_str(),
            bench.sandbox.Path("/etc/localtime").c_str());

    // The file as a whole, or that it is not there.
    auto state = [&] {
      return bench.sandbox.Exists(row.file) ? bench.sandbox.Read(row.file) : "(none)";
    };
    const std::string path = bench.sandbox.Path(row.file);
    row.save(bench, 1);
    const std::string fresh = state();
    row.save(bench, 0);
    const std::string old = state();
    ASSERT_NE(fresh, "(none)");
    ASSERT_NE(old, "(none)");
    for (size_t cut : {size_t{0}, size_t{1}, fresh.size() / 2, fresh.size() - 1}) {
      if (cut >= fresh.size()) continue;
      SCOPED_TRACE("cut at byte " + std::to_string(cut));
      EXPECT_TRUE(CutShort([&] { row.save(bench, 1); }, cut));
      const std::string now = state();
      EXPECT_TRUE(now == old || now == fresh || (row.removedFirst && now == "(none)")) << now;
      EXPECT_GT(Leftovers(path), 0) << "the cut was not in this file's save";
    }

    const std::string before = state();
    TBrisvalKernelMain::RemoveSaveLeftovers();
    EXPECT_EQ(Leftovers(path), 0);
    EXPECT_EQ(state(), before) << "the file itself stays";
  }
}

}  // namespace
