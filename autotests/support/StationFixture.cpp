#include "StationFixture.h"

namespace support {

std::vector<std::string> LinesOf(const station::TLineStore& store) {
  std::vector<std::string> lines;
  for (int i = 0; i < store.Count(); ++i) lines.push_back(store.Line(i));
  return lines;
}

TStationRig::TStationRig() : Station(std::make_unique<station::TStation>(View, Clock)) {
  View.Pump = [this] { Flush(); };
  Station->FormCreate();
}

void TStationRig::Flush() {
  Station->FlushLogQueue();
  Station->FlushDetailQueue();
}

}  // namespace support
