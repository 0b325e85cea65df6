#pragma once
// The sandbox a whole controller runs in: a device that has been set up (so
// no first-use wizard), with its bin folder as the working directory, as on
// the device ("../data/sav" is the settings folder).

#include <string>

#include "tests/support/TestSandbox.h"

class ControllerSandbox : public TestSandbox {
 public:
  explicit ControllerSandbox(const std::string& name) : TestSandbox(name) {
    MakeFolders({"/dev", "/var", "/root/bin", "/root/data/sav"});
    Write("/root/data/sav/BrisvalWizard.ini", "[Wizard]\nIsConfigurated=1\n");
    Enter("/root/bin");
  }
};
