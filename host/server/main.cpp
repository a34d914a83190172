// The device host: a small console program, no Qt, that loads the device
// library and serves it to the station that started it (see HostMain.h).
#include "server/HostMain.h"

int main(int argc, char** argv) { host::RunDeviceHost(argc, argv); }
