#include <cstdio>

#include "devices/TorvelApi.h"

int main() {
  const uint32_t mask = GetDevices();
  std::printf("Device library answers: boards present at mask 0x%08X.\n", mask);
  std::printf("The station's window comes in a later version; this build only checks the bench.\n");
  return 0;
}
