#include "entry_points.h"

namespace lightblend::bench {

EntryPoints load_entry_points() {
  return {"native build, entry points linked in", ::blend, ::merge};
}

}  // namespace lightblend::bench
