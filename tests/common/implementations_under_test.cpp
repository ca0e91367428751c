/*
 * Copies the shared list of supported paths on first use, so appending the entry points leaves
 * that list itself unchanged.
 */
#include "api.h"
#include "implementations.h"

namespace lightblend::test {

const std::vector<Implementation>& implementations_under_test() {
  static const std::vector<Implementation> all = [] {
    std::vector<Implementation> implementations = path_implementations();
    implementations.push_back({"entry points", api().blend, api().merge});
    return implementations;
  }();
  return all;
}

}  // namespace lightblend::test
