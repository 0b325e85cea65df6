#include "kernel/TBrisvalKernelAlarmsFile.h"

#include "framework/text/TMAIniFile.h"

void TBrisvalKernelAlarmsFile::CreateDefaults() {
  TMAIniFile file(kPath, false);
  for (int n = 1; n <= 2; n++) {
    const char* section = SectionOf(n);
    file.WriteString(section, "Hour", n == 1 ? "12" : "14");
    file.WriteString(section, "Minute", "00");
    file.WriteString(section, "Activate", "false");
    file.WriteString(section, "Type", "beep");
    file.WriteString(section, "File", "");
    file.WriteString(section, "Beep", "/file");
    file.WriteString(section, "Radio", "");
    file.WriteString(section, "Title", "");
  }
}
